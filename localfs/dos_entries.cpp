// Directory entries by name: delete, make and remove directories, rename,
// attributes. Read-only is the owner's write permission and directory the
// file type; hidden, system and archive live in an extended attribute, as
// file servers for DOS clients keep them.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/dos_internal.h"

namespace {

const char XATTR_NAME[] = "user.DOSATTRIB";
constexpr uint8_t KEPT_BITS = DOS_HIDDEN | DOS_SYSTEM | DOS_ARCHIVE;

// What a file system without the attribute reports: a file to be backed up.
uint8_t default_kept(const struct stat* st) {
    return S_ISDIR(st->st_mode) ? 0 : DOS_ARCHIVE;
}

// The kept bits from the extended attribute: 0 and *present; 0 and not
// *present when the entry has none (or the file system takes none).
uint16_t read_kept(const char* path, uint8_t drive, uint8_t* kept, bool* present) {
    *present = false;
    char value[256];
    ssize_t n = host.getxattr(path, XATTR_NAME, value, sizeof value - 1);
    if (n < 0) {
        int e = errno;
        if (e == ENODATA || e == ENOTSUP || e == ERANGE) return 0;
        return dos_from_errno(e, XFER_READ, drive, path);
    }
    value[n] = 0; // the text may be followed by more, after a zero byte
    if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    unsigned bits = 0;
    int digits = 0;
    for (const char* p = value + 2; *p; p++, digits++) {
        char c = *p;
        unsigned v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return 0;
        bits = (bits << 4 | v) & 0xFFFF;
    }
    if (digits == 0) return 0;
    *kept = static_cast<uint8_t>(bits & KEPT_BITS);
    *present = true;
    return 0;
}

uint16_t write_kept(const char* path, uint8_t drive, uint8_t attributes) {
    static const char digits[] = "0123456789abcdef";
    char value[5] = {'0', 'x', digits[attributes >> 4], digits[attributes & 0x0F], 0};
    if (host.setxattr(path, XATTR_NAME, value, 4, 0) != 0)
        return dos_from_errno(errno, XFER_WRITE, drive, path);
    return 0;
}

uint16_t stat_existing(const char* name, dos_host_name* hn, struct stat* st) {
    uint16_t e = dos_map_name(name, NAME_EXISTING, hn);
    if (e) return e;
    if (host.stat(hn->path, st) != 0) return dos_from_errno(errno, XFER_READ, hn->drive, hn->path);
    return 0;
}

uint16_t change_mode(const char* path, uint8_t drive, mode_t mode) {
    if (host.chmod(path, mode) != 0) return dos_from_errno(errno, XFER_WRITE, drive, path);
    return 0;
}

} // namespace

uint16_t dos_attributes_of(const char* path, const struct stat* st, uint8_t drive,
                           uint8_t* attributes) {
    uint8_t a = 0;
    if (S_ISDIR(st->st_mode)) a |= DOS_DIRECTORY;
    if (!(st->st_mode & S_IWUSR)) a |= DOS_READ_ONLY;
    uint8_t kept = 0;
    bool present = false;
    uint16_t e = read_kept(path, drive, &kept, &present);
    if (e) return e;
    *attributes = a | (present ? kept : default_kept(st));
    return 0;
}

uint16_t dos_get_attributes(const char* name, uint8_t* attributes) {
    dos_host_name hn;
    struct stat st;
    uint16_t e = stat_existing(name, &hn, &st);
    if (e) return e;
    return dos_attributes_of(hn.path, &st, hn.drive, attributes);
}

uint16_t dos_set_attributes(const char* name, uint8_t attributes) {
    dos_host_name hn;
    struct stat st;
    uint16_t e = stat_existing(name, &hn, &st);
    if (e) return e;
    bool is_dir = S_ISDIR(st.st_mode);
    // The volume bit names no file, and the directory bit is the file type.
    if ((attributes & DOS_VOLUME) || ((attributes & DOS_DIRECTORY) && !is_dir))
        return DOS_ERR_ACCESS_DENIED;
    uint8_t kept = 0;
    bool present = false;
    e = read_kept(hn.path, hn.drive, &kept, &present);
    if (e) return e;
    uint8_t want_kept = attributes & KEPT_BITS;
    bool write_attr = present ? kept != want_kept : want_kept != default_kept(&st);

    mode_t mode = st.st_mode & 07777;
    bool was_read_only = !(mode & S_IWUSR);
    mode_t final_mode = (attributes & DOS_READ_ONLY) ? mode & ~mode_t{0222} : mode | S_IWUSR;
    if (write_attr) {
        // The extended attribute takes write permission to change.
        if (was_read_only && (e = change_mode(hn.path, hn.drive, mode | S_IWUSR))) return e;
        uint8_t full = want_kept | (attributes & DOS_READ_ONLY) | (is_dir ? DOS_DIRECTORY : 0);
        e = write_kept(hn.path, hn.drive, full);
        if (e) {
            if (was_read_only) host.chmod(hn.path, mode);
            return e;
        }
        if (was_read_only) mode |= S_IWUSR;
    }
    if (final_mode != mode) return change_mode(hn.path, hn.drive, final_mode);
    return 0;
}

uint16_t dos_delete(const char* name) {
    dos_host_name hn;
    struct stat st;
    uint16_t e = stat_existing(name, &hn, &st);
    if (e) return e;
    // DOS deletes neither directories nor read-only files.
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return DOS_ERR_ACCESS_DENIED;
    if (host.unlink(hn.path) != 0) return dos_from_errno(errno, XFER_WRITE, hn.drive, hn.path);
    return 0;
}

uint16_t dos_mkdir(const char* name) {
    dos_host_name hn;
    uint16_t e = dos_map_name(name, NAME_CREATE, &hn);
    if (e) return e;
    if (host.mkdir(hn.path, 0777) != 0) return dos_from_errno(errno, XFER_WRITE, hn.drive, hn.path);
    return 0;
}

uint16_t dos_rmdir(const char* name) {
    dos_host_name hn;
    uint16_t e = dos_map_name(name, NAME_EXISTING, &hn);
    if (e) return e;
    if (hn.is_root) return DOS_ERR_CURRENT_DIRECTORY; // the root is every drive's current one
    if (host.rmdir(hn.path) != 0) return dos_from_errno(errno, XFER_WRITE, hn.drive, hn.path);
    return 0;
}

uint16_t dos_rename(const char* from, const char* to) {
    dos_host_name old_name;
    dos_host_name new_name;
    uint16_t e = dos_map_name(from, NAME_EXISTING, &old_name);
    if (e) return e;
    e = dos_map_name(to, NAME_CREATE, &new_name);
    if (e) return e;
    if (old_name.drive != new_name.drive) return DOS_ERR_NOT_SAME_DEVICE;
    // The host would replace an existing target; DOS refuses.
    if (new_name.exists || old_name.is_root) return DOS_ERR_ACCESS_DENIED;
    if (host.rename(old_name.path, new_name.path) != 0)
        return dos_from_errno(errno, XFER_WRITE, old_name.drive, new_name.path);
    return 0;
}
