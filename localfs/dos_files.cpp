// File handles: open, create, read, write, seek, commit, close and the
// table of open handles. A DOS directory entry holds a file's length as of
// its writer's last commit, so while another handle has written and not
// committed, a new open sees that length rather than the host's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/dos_internal.h"

namespace {

constexpr int HANDLE_SLOTS = 128; // as a DOS file table: full means too many open files
dos_handle_info handles[HANDLE_SLOTS];

dos_handle_info* free_slot() {
    for (auto& h : handles)
        if (!h.used) return &h;
    return nullptr;
}

uint8_t drive_of(uint16_t handle) {
    dos_handle_info* h = dos_handle_find(handle);
    return h ? h->drive : DOS_DRIVE_C;
}

// The length that an uncommitted writer of the same file leaves in its
// directory entry, or -1 when no such writer exists.
int64_t committed_length_of(dev_t dev, ino_t ino) {
    int64_t length = -1;
    for (auto& h : handles)
        if (h.used && h.writable && h.dirty && h.dev == dev && h.ino == ino)
            if (length < 0 || h.committed < length) length = h.committed;
    return length;
}

// A FIFO or socket is no file: reading it may wait for ever and it has no
// length, so DOS never sees one.
bool not_a_file(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode);
}

// The program's own standard output or error, named as a device
// (Z:\DEV\STDOUT.) while the shell pipes it on: whoever reads the other
// end takes the writes, so nothing waits and no length is needed.
bool is_output_stream(const struct stat& st) {
    for (int fd = 1; fd <= 2; ++fd) {
        struct stat stream;
        if (host.fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev &&
            stream.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// A socket cannot be opened at all (ENXIO); told apart from a missing device.
uint16_t open_error(int e, bool writes, const dos_host_name& hn) {
    struct stat st;
    if (e == ENXIO && host.stat(hn.path, &st) == 0 && not_a_file(st.st_mode))
        return DOS_ERR_NOT_A_FILE;
    return dos_from_errno(e, writes ? XFER_WRITE : XFER_READ, hn.drive, hn.path);
}

uint16_t open_file(const char* name, dos_name_use use, int flags, uint16_t* handle) {
    dos_host_name hn;
    uint16_t e = dos_map_name(name, use, &hn);
    if (e) return e;
    int acc = flags & O_ACCMODE;
    bool writes = acc != O_RDONLY || (flags & O_TRUNC);
    struct stat st;
    const bool known = writes && hn.exists && !(flags & O_EXCL) && host.stat(hn.path, &st) == 0;
    // Read-only is the owner's write permission, whoever runs the program.
    if (known && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return DOS_ERR_ACCESS_DENIED;
    // The output stream piped on is only written: holding the pipe's reading
    // end as well would keep a write waiting for ever once the reader has
    // gone, instead of failing.
    if (known && acc == O_RDWR && not_a_file(st.st_mode) && is_output_stream(st)) {
        flags = (flags & ~O_ACCMODE) | O_WRONLY;
        acc = O_WRONLY;
    }
    dos_handle_info* slot = free_slot();
    if (!slot) return DOS_ERR_TOO_MANY_OPEN;
    // Without a writer, opening a FIFO would wait for one: never block here,
    // look at what was opened, and only then let reads and writes wait.
    int fd = host_retry([&] { return host.open(hn.path, flags | O_NONBLOCK, 0666); });
    if (fd < 0) {
        e = open_error(errno, writes, hn);
        if (e == 0) *handle = 0xFFFF; // ignored: there is no file behind it
        return e;
    }
    if (fd > 0xFFFF) {
        host.close(fd);
        return DOS_ERR_TOO_MANY_OPEN;
    }
    if (host.fstat(fd, &st) != 0) {
        e = dos_from_errno(errno, XFER_READ, hn.drive, nullptr);
        host.close(fd);
        return dos_error_or(e, DOS_ERR_ACCESS_DENIED);
    }
    const bool piped_on = acc != O_RDONLY && not_a_file(st.st_mode) && is_output_stream(st);
    if (S_ISDIR(st.st_mode) ||
        (not_a_file(st.st_mode) && !piped_on)) { // DOS opens no directory as a file
        host.close(fd);
        return S_ISDIR(st.st_mode) ? DOS_ERR_ACCESS_DENIED : DOS_ERR_NOT_A_FILE;
    }
    const int status_flags = host.fcntl(fd, F_GETFL, 0);
    if (status_flags < 0 || host.fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        e = dos_from_errno(errno, XFER_READ, hn.drive, nullptr);
        host.close(fd);
        return dos_error_or(e, DOS_ERR_ACCESS_DENIED);
    }
    *slot = dos_handle_info{};
    slot->used = true;
    slot->fd = fd;
    slot->drive = hn.drive;
    slot->readable = acc != O_WRONLY;
    slot->writable = acc != O_RDONLY;
    slot->dev = st.st_dev;
    slot->ino = st.st_ino;
    slot->committed = st.st_size;
    slot->limit = (flags & O_CREAT) ? -1 : committed_length_of(st.st_dev, st.st_ino);
    if (slot->limit > st.st_size) slot->limit = st.st_size; // shrunk since: nothing beyond
    *handle = static_cast<uint16_t>(fd);
    return 0;
}

uint16_t seek_error(uint16_t handle) {
    uint16_t e = dos_from_errno(errno, XFER_READ, drive_of(handle), nullptr);
    return dos_error_or(e, DOS_ERR_HOST + ESPIPE);
}

// Writes until all n bytes are in or the host stops. The host takes part of
// a write when it runs out of room and tells why only on the next call, so
// the rest is offered again. *error: the errno that stopped it, or 0.
size_t write_all(uint16_t handle, const char* buf, size_t n, int* error) {
    size_t done = 0;
    *error = 0;
    while (done < n) {
        ssize_t r = host_retry([&] { return host.write(handle, buf + done, n - done); });
        if (r < 0) *error = errno;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

// A write that ran out of room leaves nothing behind: the file is cut back
// to where the write began, if the write reached its end, and the file
// pointer goes back there, so the write took no byte at all. If the file
// cannot be looked at or cut, the part stays and is reported as written.
uint16_t undo_write(uint16_t handle, size_t done, uint16_t* wrote) {
    if (done == 0) return 0;
    off_t end = host.lseek(handle, 0, SEEK_CUR);
    if (end < 0) return seek_error(handle);
    const off_t start = end - static_cast<off_t>(done);
    struct stat st;
    // Bytes beyond the write's end were there before it and stay.
    if (host.fstat(handle, &st) != 0 ||
        (st.st_size <= end && host_retry([&] { return host.ftruncate(handle, start); }) != 0)) {
        *wrote = static_cast<uint16_t>(done);
        return 0;
    }
    if (host.lseek(handle, start, SEEK_SET) < 0) return seek_error(handle);
    return 0;
}

} // namespace

dos_handle_info* dos_handle_find(int fd) {
    for (auto& h : handles)
        if (h.used && h.fd == fd) return &h;
    return nullptr;
}

uint16_t dos_open(const char* name, uint8_t access, uint8_t share, uint16_t* handle) {
    (void)share; // one program's opens of a file never exclude each other
    int flags;
    switch (access & 0x07) {
    case DOS_ACCESS_READ:
        flags = O_RDONLY;
        break;
    case DOS_ACCESS_WRITE:
        flags = O_WRONLY;
        break;
    case DOS_ACCESS_READ_WRITE:
        flags = O_RDWR;
        break;
    default:
        return DOS_ERR_BAD_ACCESS;
    }
    return open_file(name, NAME_EXISTING, flags, handle);
}

uint16_t dos_create(const char* name, uint16_t* handle) {
    return open_file(name, NAME_CREATE, O_RDWR | O_CREAT | O_TRUNC, handle);
}

uint16_t dos_create_new(const char* name, uint16_t* handle) {
    return open_file(name, NAME_CREATE, O_RDWR | O_CREAT | O_EXCL, handle);
}

uint16_t dos_close(uint16_t handle) {
    dos_handle_info* h = dos_handle_find(handle);
    uint8_t drive = h ? h->drive : DOS_DRIVE_C;
    if (h) h->used = false; // the host frees the descriptor even when close fails
    if (host.close(handle) != 0) return dos_from_errno(errno, XFER_WRITE, drive, nullptr);
    return 0;
}

uint16_t dos_read(uint16_t handle, void* buf, uint16_t n, uint16_t* got) {
    *got = 0;
    dos_handle_info* h = dos_handle_find(handle);
    if (h && !h->readable) return DOS_ERR_ACCESS_DENIED;
    size_t want = n;
    if (h && h->limit >= 0) {
        off_t pos = host.lseek(handle, 0, SEEK_CUR);
        if (pos < 0) return seek_error(handle);
        want = pos >= h->limit ? 0 : static_cast<size_t>(h->limit - pos);
        if (want > n) want = n;
        if (want == 0) return 0;
    }
    ssize_t r = host_retry([&] { return host.read(handle, buf, want); });
    if (r < 0) return dos_from_errno(errno, XFER_READ, drive_of(handle), nullptr);
    *got = static_cast<uint16_t>(r);
    return 0;
}

uint16_t dos_write(uint16_t handle, const void* buf, uint16_t n, uint16_t* wrote) {
    *wrote = 0;
    dos_handle_info* h = dos_handle_find(handle);
    if (h && !h->writable) return DOS_ERR_ACCESS_DENIED;
    uint8_t drive = h ? h->drive : DOS_DRIVE_C;
    if (n == 0) { // DOS sets the length to the file pointer
        off_t pos = host.lseek(handle, 0, SEEK_CUR);
        if (pos < 0) return seek_error(handle);
        if (host_retry([&] { return host.ftruncate(handle, pos); }) != 0)
            return dos_from_errno(errno, XFER_WRITE, drive, nullptr);
        if (h) {
            h->dirty = true;
            if (h->limit >= 0) h->limit = pos;
        }
        return 0;
    }
    int e = 0;
    const size_t done = write_all(handle, static_cast<const char*>(buf), n, &e);
    if (done < n && dos_errno_is_full(e)) return undo_write(handle, done, wrote);
    if (done == 0 && e != 0) return dos_from_errno(e, XFER_WRITE, drive, nullptr);
    *wrote = static_cast<uint16_t>(done);
    if (h && done > 0) {
        h->dirty = true;
        if (h->limit >= 0) {
            off_t pos = host.lseek(handle, 0, SEEK_CUR);
            if (pos > h->limit) h->limit = pos;
        }
    }
    return 0;
}

uint16_t dos_seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position) {
    if (whence > 2) return DOS_ERR_BAD_FUNCTION;
    dos_handle_info* h = dos_handle_find(handle);
    off_t r;
    if (whence == 2 && h && h->limit >= 0)
        r = host.lseek(handle, static_cast<off_t>(h->limit) + offset, SEEK_SET);
    else
        r = host.lseek(handle, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
    if (r < 0) return seek_error(handle);
    if (r > static_cast<off_t>(UINT32_MAX)) return DOS_ERR_TOO_LARGE;
    *position = static_cast<uint32_t>(r);
    return 0;
}

uint16_t dos_commit(uint16_t handle) {
    if (host_retry([&] { return host.fsync(handle); }) != 0) {
        int e = errno;
        if (e != EINVAL) // a device or pipe has nothing to flush
            return dos_from_errno(e, XFER_WRITE, drive_of(handle), nullptr);
    }
    dos_handle_info* h = dos_handle_find(handle);
    struct stat st;
    if (h && host.fstat(handle, &st) == 0) {
        h->committed = st.st_size;
        h->dirty = false;
    }
    return 0;
}

uint16_t dos_set_file_time(uint16_t handle, uint16_t date, uint16_t time) {
    time_t t;
    if (!dos_stamp_to_host(date, time, &t)) return DOS_ERR_HOST + EINVAL;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (host.futimens(handle, times) != 0)
        return dos_from_errno(errno, XFER_WRITE, drive_of(handle), nullptr);
    return 0;
}
