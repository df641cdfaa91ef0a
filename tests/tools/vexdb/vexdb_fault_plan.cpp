// Wrappers around vexdb's host table that count the calls and fail the
// ones the plan names, passing every other call on unchanged.
#include "vexdb_fault_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace {

// Replaces the entries of the host table sys with wrappers that can make chosen calls fail.
// install_vexdb_fault_plan reads the plan from the environment and then puts the wrappers in
// place. Each wrapper has strike count its call and look for a matching fault, then either gives
// that fault's result or goes on to sys_real. The counters and the plan are shared by all
// wrappers, so a call's number is its place among calls of its kind in the whole process.
enum class call {
    open,
    create,
    mkostemp,
    read,
    write,
    close,
    fsync,
    start_writeback,
    ftruncate,
    fstat,
    fchmod,
    fchown,
    stat,
    lstat,
    access,
    readlink,
    rename,
    unlink,
    dlopen,
    // Sizes the arrays below, and in parse_entry stands for a name that matched no call.
    count
};

// Indexed by the value of call, so the order must follow the enum; a name left out at the end
// would still compile and leave an empty string there.
constexpr std::array<std::string_view, static_cast<size_t>(call::count)> CALL_NAMES = {
    "open",      "create", "mkostemp", "read",   "write", "close", "fsync",  "start_writeback",
    "ftruncate", "fstat",  "fchmod",   "fchown", "stat",  "lstat", "access", "readlink",
    "rename",    "unlink", "dlopen"};

struct errno_name {
    std::string_view name;
    int value;
};
constexpr errno_name ERRNOS[] = {
    {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EIO", EIO},
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EXDEV", EXDEV},   {"EROFS", EROFS},
    {"ENOENT", ENOENT}, {"EMFILE", EMFILE}, {"EINTR", EINTR},   {"EINVAL", EINVAL},
    {"EBUSY", EBUSY},   {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN}, {"ENAMETOOLONG", ENAMETOOLONG},
};

struct fault {
    call kind;
    // Compared with a count that is 1 at the first call.
    unsigned nth;
    bool onward;
    bool short_write;
    // Stays 0 for a short write, which sets no errno.
    int error;
    std::string text; // the entry's own words, for the report
};

// strike hands out pointers into this vector, so it must not grow once the wrappers are in use.
std::vector<fault> plan;
bool tracing = false;
std::array<unsigned, static_cast<size_t>(call::count)> counts{};

void say(const std::string& line) {
    if (sys_real.write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Standard error is the tests' only witness; nothing else to tell.
    }
}

// Counts a call; the fault that strikes it, or null.
const fault* strike(call kind) {
    // Raised before the comparison and whether or not a fault fires: with read:3+:EIO, reads 1 and
    // 2 pass and every later one fails.
    unsigned n = ++counts[static_cast<size_t>(kind)];
    if (tracing)
        say("call: " + std::string(CALL_NAMES[static_cast<size_t>(kind)]) + " " +
            std::to_string(n) + "\n");
    // The first match in plan order wins: given write:2+:EIO,write:3:ENOSPC, the third write fails
    // with EIO.
    for (const fault& f : plan)
        if (f.kind == kind && (n == f.nth || (f.onward && n > f.nth))) {
            say("fault: " + std::string(CALL_NAMES[static_cast<size_t>(kind)]) + " " +
                std::to_string(n) + " " + f.text + "\n");
            return &f;
        }
    return nullptr;
}

int failed(const fault* f) {
    // Set after strike has written its report, since that write could itself change errno.
    errno = f->error;
    return -1;
}

// A descriptor call: counted above the standard descriptors only.
const fault* strike_fd(call kind, int fd) {
    return fd > STDERR_FILENO ? strike(kind) : nullptr;
}

int plan_open(const char* path, int flags, mode_t mode) {
    const fault* f = strike(call::open);
    // A creating open advances both counters, even when the open fault has already struck; that
    // fault then takes precedence. If the third open is the first with O_CREAT, it is open 3 and
    // create 1.
    if ((flags & O_CREAT) != 0)
        if (const fault* c = strike(call::create); !f) f = c;
    return f ? failed(f) : sys_real.open(path, flags, mode);
}
int plan_mkostemp(char* name, int flags) {
    const fault* f = strike(call::mkostemp);
    return f ? failed(f) : sys_real.mkostemp(name, flags);
}
ssize_t plan_read(int fd, void* buf, size_t n) {
    const fault* f = strike_fd(call::read, fd);
    return f ? failed(f) : sys_real.read(fd, buf, n);
}
ssize_t plan_write(int fd, const void* buf, size_t n) {
    const fault* f = strike_fd(call::write, fd);
    // The caller gets the real, smaller count: 5 bytes become 3, and 1 stays 1, so a non-empty
    // write is never cut to nothing.
    if (f && f->short_write) return sys_real.write(fd, buf, (n + 1) / 2);
    return f ? failed(f) : sys_real.write(fd, buf, n);
}
int plan_close(int fd) {
    const fault* f = strike_fd(call::close, fd);
    // A failing close still gives the descriptor back, as the host does.
    int r = sys_real.close(fd);
    // errno is set only after the real close, which could otherwise overwrite it.
    return f ? failed(f) : r;
}
int plan_fsync(int fd) {
    const fault* f = strike_fd(call::fsync, fd);
    return f ? failed(f) : sys_real.fsync(fd);
}
int plan_start_writeback(int fd, off_t offset, off_t n) {
    const fault* f = strike_fd(call::start_writeback, fd);
    return f ? failed(f) : sys_real.start_writeback(fd, offset, n);
}
int plan_ftruncate(int fd, off_t length) {
    const fault* f = strike_fd(call::ftruncate, fd);
    return f ? failed(f) : sys_real.ftruncate(fd, length);
}
int plan_fstat(int fd, struct stat* st) {
    const fault* f = strike_fd(call::fstat, fd);
    return f ? failed(f) : sys_real.fstat(fd, st);
}
int plan_fchmod(int fd, mode_t mode) {
    const fault* f = strike_fd(call::fchmod, fd);
    return f ? failed(f) : sys_real.fchmod(fd, mode);
}
int plan_fchown(int fd, uid_t owner, gid_t group) {
    const fault* f = strike_fd(call::fchown, fd);
    return f ? failed(f) : sys_real.fchown(fd, owner, group);
}
int plan_stat(const char* path, struct stat* st) {
    const fault* f = strike(call::stat);
    return f ? failed(f) : sys_real.stat(path, st);
}
int plan_lstat(const char* path, struct stat* st) {
    const fault* f = strike(call::lstat);
    return f ? failed(f) : sys_real.lstat(path, st);
}
int plan_access(const char* path, int mode) {
    const fault* f = strike(call::access);
    return f ? failed(f) : sys_real.access(path, mode);
}
ssize_t plan_readlink(const char* path, char* buf, size_t size) {
    const fault* f = strike(call::readlink);
    return f ? failed(f) : sys_real.readlink(path, buf, size);
}
int plan_rename(const char* from, const char* to) {
    const fault* f = strike(call::rename);
    return f ? failed(f) : sys_real.rename(from, to);
}
int plan_unlink(const char* path) {
    const fault* f = strike(call::unlink);
    return f ? failed(f) : sys_real.unlink(path);
}

void* plan_dlopen(const char* file, int flags) {
    // A library that cannot be loaded: dlopen says so by nullptr alone.
    return strike(call::dlopen) ? nullptr : sys_real.dlopen(file, flags);
}

[[noreturn]] void bad_plan(const std::string& entry) {
    say("bad FAULT_PLAN entry: " + entry + "\n");
    _exit(125);
}

// "call:N:what", "call:N+:what".
fault parse_entry(const std::string& entry) {
    size_t first = entry.find(':');
    // A missing first colon carries npos over, so the one check below covers both colons.
    size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) bad_plan(entry);
    std::string name = entry.substr(0, first);
    std::string number = entry.substr(first + 1, second - first - 1);
    fault f{call::count, 0, false, false, 0, entry.substr(second + 1)};
    for (size_t i = 0; i < CALL_NAMES.size(); ++i)
        if (CALL_NAMES[i] == name) f.kind = static_cast<call>(i);
    f.onward = number.ends_with('+');
    if (f.onward) number.pop_back();
    // Nine digits at most keep the number within unsigned and stoul from throwing; the digit check
    // also refuses signs and spaces.
    if (f.kind == call::count || number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        bad_plan(entry);
    f.nth = static_cast<unsigned>(std::stoul(number));
    // For any other call "short" falls through to the errno names, matches none and is refused.
    if (f.text == "short" && f.kind == call::write) {
        f.short_write = true;
        return f;
    }
    for (const auto& e : ERRNOS)
        if (e.name == f.text) f.error = e.value;
    if (f.nth == 0 || f.error == 0) bad_plan(entry);
    return f;
}

} // namespace

void install_vexdb_fault_plan() {
    tracing = std::getenv("FAULT_TRACE") != nullptr;
    const char* text = std::getenv("FAULT_PLAN");
    std::string entries = text ? text : "";
    for (size_t from = 0; from < entries.size();) {
        size_t comma = entries.find(',', from);
        // Without this the last entry would make comma + 1 wrap to 0 and the loop start over.
        if (comma == std::string::npos) comma = entries.size();
        // Empty entries, as in a doubled or trailing comma, are skipped.
        if (comma > from) plan.push_back(parse_entry(entries.substr(from, comma - from)));
        from = comma + 1;
    }
    // Installed even with an empty plan, so that FAULT_TRACE works alone. The wrappers must call
    // sys_real, as going through sys would lead back to themselves.
    sys.open = plan_open;
    sys.mkostemp = plan_mkostemp;
    sys.read = plan_read;
    sys.write = plan_write;
    sys.close = plan_close;
    sys.fsync = plan_fsync;
    sys.start_writeback = plan_start_writeback;
    sys.ftruncate = plan_ftruncate;
    sys.fstat = plan_fstat;
    sys.fchmod = plan_fchmod;
    sys.fchown = plan_fchown;
    sys.stat = plan_stat;
    sys.lstat = plan_lstat;
    sys.access = plan_access;
    sys.readlink = plan_readlink;
    sys.rename = plan_rename;
    sys.unlink = plan_unlink;
    sys.dlopen = plan_dlopen;
}
