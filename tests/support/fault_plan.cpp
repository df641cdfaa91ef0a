// The fault plan: wrappers around the live host table that count the calls
// and fail the ones the plan names, passing every other call on unchanged.
#include "support/fault_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"

namespace {

// The values index both op_names and calls, so a new kind needs its name at the same position;
// OP_KINDS stays last as the count.
enum op_kind : uint8_t {
    OP_OPEN,
    OP_CREATE,
    OP_READ,
    OP_WRITE,
    OP_CLOSE,
    OP_LSEEK,
    OP_FSYNC,
    OP_FTRUNCATE,
    OP_FSTAT,
    OP_STAT,
    OP_OPENDIR,
    OP_READDIR,
    OP_ATEXIT,
    OP_KINDS
};

constexpr const char* op_names[OP_KINDS] = {
    "open",      "create", "read", "write",   "close",   "lseek",  "fsync",
    "ftruncate", "fstat",  "stat", "opendir", "readdir", "atexit",
};

struct errno_name {
    const char* name;
    int value;
};
constexpr errno_name errno_names[] = {
    {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EIO", EIO},       {"EACCES", EACCES},
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EROFS", EROFS},   {"EBADF", EBADF},
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENOMEM", ENOMEM}, {"EINTR", EINTR},
    {"EINVAL", EINVAL}, {"ENXIO", ENXIO},   {"EEXIST", EEXIST}, {"ENOTDIR", ENOTDIR},
    {"EFBIG", EFBIG},   {"EAGAIN", EAGAIN}, {"ESPIPE", ESPIPE}, {"EISDIR", EISDIR},
};

// One parsed plan entry. At most one of short_io and zero is set; with neither, the call fails
// with error.
struct fault {
    op_kind op;
    uint32_t nth;
    bool onward;   // the nth and every later call
    bool short_io; // half the bytes (rounded up) instead of a failure
    bool zero;     // a read that finds nothing, as if the file had been cut
    int error;
    // Points into the static plan text, which therefore has to outlive the entry.
    const char* what;
};

constexpr int MAX_FAULTS = 16;
fault faults[MAX_FAULTS];
int fault_count;
// Calls seen so far per kind, counted whether or not the plan names them, so the first call is
// number 1.
uint32_t calls[OP_KINDS];
bool tracing;

// Writes through host_posix rather than the replaced table, so a report is neither counted nor
// made to fail.
void say(const char* text) {
    size_t n = std::strlen(text);
    if (host_posix.write(2, text, n) < 0) {
        // Standard error is the tests' only witness; nothing else to tell.
    }
}

// Counts a call of op; the fault that hits it, or null.
const fault* count_call(op_kind op, const char* detail) {
    uint32_t n = ++calls[op];
    if (tracing) {
        char line[600];
        std::snprintf(line, sizeof line, "call: %s %u %s\n", op_names[op], n, detail);
        say(line);
    }
    for (int i = 0; i < fault_count; ++i) {
        const fault& f = faults[i];
        // The first matching entry in plan order wins. With "read:2+:EIO", read 1 passes and reads
        // 2, 3 and onward fail.
        if (f.op == op && (n == f.nth || (f.onward && n > f.nth))) {
            char line[80];
            std::snprintf(line, sizeof line, "fault: %s %u %s\n", op_names[op], n, f.what);
            say(line);
            return &f;
        }
    }
    return nullptr;
}

const char* fd_detail(int fd, size_t n, char* buf, size_t size) {
    std::snprintf(buf, size, "fd=%d n=%zu", fd, n);
    return buf;
}

int failed(const fault* f) {
    errno = f->error;
    return -1;
}

int plan_open(const char* path, int flags, mode_t mode) {
    const fault* f = count_call(OP_OPEN, path);
    // An open with O_CREAT counts under both kinds. The create count advances even when an open
    // fault has already struck, which keeps its numbering steady, and the open fault takes
    // precedence.
    if (flags & O_CREAT) {
        const fault* c = count_call(OP_CREATE, path);
        if (!f) f = c;
    }
    if (f) return failed(f);
    return host_posix.open(path, flags, mode);
}

ssize_t plan_read(int fd, void* buf, size_t n) {
    // Descriptors 0 to 2 pass straight through, uncounted, so console traffic does not shift the
    // numbers a plan relies on.
    if (fd <= 2) return host_posix.read(fd, buf, n);
    char d[64];
    const fault* f = count_call(OP_READ, fd_detail(fd, n, d, sizeof d));
    if (f && f->short_io) {
        // Half of what the host had (rounded up); the rest stays unread.
        ssize_t got = host_posix.read(fd, buf, n);
        // An error, end of file or a single byte cannot be halved and is returned as it came.
        if (got <= 1) return got;
        // For 5 bytes got, 3 are kept and the offset moves back by 2, so the next read finds the
        // remaining bytes.
        ssize_t keep = (got + 1) / 2;
        // A descriptor that cannot seek, such as a pipe, cannot take bytes back, so the full count
        // is returned rather than losing data.
        if (host_posix.lseek(fd, keep - got, SEEK_CUR) < 0) return got;
        return keep;
    }
    if (f && f->zero) return 0;
    if (f) return failed(f);
    return host_posix.read(fd, buf, n);
}

ssize_t plan_write(int fd, const void* buf, size_t n) {
    if (fd <= 2) return host_posix.write(fd, buf, n);
    char d[64];
    const fault* f = count_call(OP_WRITE, fd_detail(fd, n, d, sizeof d));
    // Asked for 5 bytes, it passes on 3; a request for 1 byte is still written whole.
    if (f && f->short_io) return host_posix.write(fd, buf, (n + 1) / 2);
    if (f) return failed(f);
    return host_posix.write(fd, buf, n);
}

int plan_close(int fd) {
    if (fd <= 2) return host_posix.close(fd);
    char d[64];
    const fault* f = count_call(OP_CLOSE, fd_detail(fd, 0, d, sizeof d));
    // A failing close still gives the descriptor back, as the host does.
    int r = host_posix.close(fd);
    // errno is set after the real close, which could otherwise overwrite it.
    if (f) return failed(f);
    return r;
}

off_t plan_lseek(int fd, off_t offset, int whence) {
    if (fd <= 2) return host_posix.lseek(fd, offset, whence);
    char d[64];
    std::snprintf(d, sizeof d, "fd=%d offset=%lld whence=%d", fd, static_cast<long long>(offset),
                  whence);
    const fault* f = count_call(OP_LSEEK, d);
    if (f) return failed(f);
    return host_posix.lseek(fd, offset, whence);
}

int plan_fsync(int fd) {
    if (fd <= 2) return host_posix.fsync(fd);
    char d[64];
    const fault* f = count_call(OP_FSYNC, fd_detail(fd, 0, d, sizeof d));
    if (f) return failed(f);
    return host_posix.fsync(fd);
}

int plan_ftruncate(int fd, off_t length) {
    if (fd <= 2) return host_posix.ftruncate(fd, length);
    char d[64];
    // The new length is shown in the n= place of the trace line.
    const fault* f =
        count_call(OP_FTRUNCATE, fd_detail(fd, static_cast<size_t>(length), d, sizeof d));
    if (f) return failed(f);
    return host_posix.ftruncate(fd, length);
}

int plan_fstat(int fd, struct stat* st) {
    if (fd <= 2) return host_posix.fstat(fd, st);
    char d[64];
    const fault* f = count_call(OP_FSTAT, fd_detail(fd, 0, d, sizeof d));
    if (f) return failed(f);
    return host_posix.fstat(fd, st);
}

int plan_stat(const char* path, struct stat* st) {
    const fault* f = count_call(OP_STAT, path);
    if (f) return failed(f);
    return host_posix.stat(path, st);
}

DIR* plan_opendir(const char* path) {
    const fault* f = count_call(OP_OPENDIR, path);
    if (f) {
        errno = f->error;
        return nullptr;
    }
    return host_posix.opendir(path);
}

struct dirent* plan_readdir(DIR* dir) {
    const fault* f = count_call(OP_READDIR, "");
    if (f) {
        // Null alone also means the end of the directory; the nonzero errno is what marks this as
        // an error.
        errno = f->error;
        return nullptr;
    }
    return host_posix.readdir(dir);
}

int plan_atexit(void (*fn)()) {
    const fault* f = count_call(OP_ATEXIT, "");
    // Reports failure by its nonzero result alone; the error named in the plan is not put in
    // errno.
    if (f) return -1;
    return host_posix.atexit(fn);
}

// The mem_calls() value at which the planned allocation failure counts as reached; 0 means no
// allocation fault is planned.
uint32_t alloc_nth;

// Runs at process end, after the library's own exit routine: whether the
// planned allocation failure was reached.
void report_alloc() {
    if (alloc_nth != 0 && mem_calls() >= alloc_nth) {
        char line[48];
        std::snprintf(line, sizeof line, "fault: alloc %u\n", alloc_nth);
        say(line);
    }
}

[[noreturn]] void bad_plan(const char* entry) {
    say("bad FAULT_PLAN entry: ");
    say(entry);
    say("\n");
    // Ends at once without running exit routines, so report_alloc adds nothing after the message.
    _exit(125);
}

// Accepts a decimal number from 1 to UINT32_MAX with an optional single '+' after it: "3+" gives 3
// with onward set, while "0", "3x" and an empty string are refused.
bool parse_number(const char* s, uint32_t* out, bool* onward) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 10);
    if (end == s || v == 0 || v > UINT32_MAX) return false;
    *onward = *end == '+';
    if (*onward) ++end;
    *out = static_cast<uint32_t>(v);
    return *end == 0;
}

// One entry "call:N:what" or "alloc:N", split in place at its colons.
void parse_entry(char* entry) {
    char* fields[3] = {entry, nullptr, nullptr};
    int count = 1;
    // Stops after three fields, so a further colon stays inside the last one. "read:2+:EIO"
    // becomes "read", "2+" and "EIO".
    for (char* p = entry; *p && count < 3; ++p) {
        if (*p == ':') {
            *p = 0;
            fields[count++] = p + 1;
        }
    }
    uint32_t nth = 0;
    bool onward = false;
    if (std::strcmp(fields[0], "alloc") == 0) {
        // An allocation entry takes exactly two fields and no '+', since one single allocation is
        // meant to fail.
        if (count != 2 || !parse_number(fields[1], &nth, &onward) || onward) bad_plan(entry);
        // Counted from the very start: nothing has allocated yet.
        mem_fail_nth(nth);
        // Kept as an absolute count to compare with mem_calls() at exit; a second alloc entry
        // replaces this value.
        alloc_nth = mem_calls() + nth;
        return;
    }
    if (count != 3 || !parse_number(fields[1], &nth, &onward)) bad_plan(entry);
    int op = 0;
    // An unknown name leaves op at OP_KINDS, which the next check rejects along with an entry
    // beyond the table's capacity.
    while (op < OP_KINDS && std::strcmp(op_names[op], fields[0]) != 0)
        ++op;
    if (op == OP_KINDS || fault_count == MAX_FAULTS) bad_plan(entry);
    fault f{static_cast<op_kind>(op), nth, onward, false, false, 0, fields[2]};
    if (std::strcmp(fields[2], "short") == 0) {
        // Only reads and writes move a byte count that can be halved.
        if (op != OP_READ && op != OP_WRITE) bad_plan(entry);
        f.short_io = true;
    } else if (std::strcmp(fields[2], "zero") == 0) {
        if (op != OP_READ) bad_plan(entry);
        f.zero = true;
    } else {
        bool known = false;
        for (const auto& e : errno_names) {
            if (std::strcmp(e.name, fields[2]) == 0) {
                f.error = e.value;
                known = true;
            }
        }
        // Refusing an unknown name keeps a misspelt plan from running as though it had been
        // applied.
        if (!known) bad_plan(entry);
    }
    faults[fault_count++] = f;
}

} // namespace

void install_fault_plan() {
    tracing = std::getenv("FAULT_TRACE") != nullptr;
    const char* plan = std::getenv("FAULT_PLAN");
    // The entries keep pointers into this copy for their reports.
    static char text[512];
    if (plan) {
        // A plan of 511 characters is the longest accepted, leaving one byte for the terminator
        // that strcpy adds.
        if (std::strlen(plan) >= sizeof text) bad_plan(plan);
        std::strcpy(text, plan);
        char* entry = text;
        while (*entry) {
            char* comma = std::strchr(entry, ',');
            // Found before the entry is cut up, because parse_entry puts terminators in place of
            // the colons. For the last entry it is the end of the text, which stops the loop.
            char* next = comma ? comma + 1 : entry + std::strlen(entry);
            if (comma) *comma = 0;
            // Empty entries, as in "a,,b" or after a trailing comma, are skipped without
            // complaint.
            if (*entry) parse_entry(entry);
            entry = next;
        }
    }
    // Registered first, so the host runs it after every other routine.
    if (std::atexit(report_alloc) != 0) bad_plan("atexit");
    // The table is switched only after the whole plan is parsed. Slots not assigned here keep the
    // functions they had.
    host.open = plan_open;
    host.read = plan_read;
    host.write = plan_write;
    host.close = plan_close;
    host.lseek = plan_lseek;
    host.fsync = plan_fsync;
    host.ftruncate = plan_ftruncate;
    host.fstat = plan_fstat;
    host.stat = plan_stat;
    host.opendir = plan_opendir;
    host.readdir = plan_readdir;
    host.atexit = plan_atexit;
}
