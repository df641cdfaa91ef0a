// The real POSIX calls behind the host table.
#include "host/host.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// open and fcntl are variadic in C; the table wants fixed forms.
int posix_open(const char* path, int flags, mode_t mode) {
    // open reads mode only when flags ask for a file to be created, so passing it each time does
    // no harm.
    return ::open(path, flags, mode);
}
// Commands that take a pointer, such as F_SETLK, do not fit this form.
int posix_fcntl(int fd, int cmd, int arg) {
    return ::fcntl(fd, cmd, arg);
}
int posix_atexit(void (*fn)()) {
    return ::atexit(fn);
}
// Runs the atexit handlers and flushes stdio before the process ends, which _exit would not do.
[[noreturn]] void posix_exit(int status) {
    ::exit(status);
}

} // namespace

// Designators must follow the member order of host_table; an entry left out would be a null
// pointer.
const host_table host_posix = {
    .open = posix_open,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .lseek = ::lseek,
    .fsync = ::fsync,
    .ftruncate = ::ftruncate,
    .fstat = ::fstat,
    .stat = ::stat,
    .unlink = ::unlink,
    .mkdir = ::mkdir,
    .rmdir = ::rmdir,
    .rename = ::rename,
    .chmod = ::chmod,
    .futimens = ::futimens,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .getxattr = ::getxattr,
    .setxattr = ::setxattr,
    .statvfs = ::statvfs,
    .getcwd = ::getcwd,
    .readlink = ::readlink,
    .isatty = ::isatty,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .atexit = posix_atexit,
    .exit = posix_exit,
    .umask = ::umask,
    .fcntl = posix_fcntl,
    .sigaction = ::sigaction,
    .raise = ::raise,
};

// A copy, so replacing an entry leaves host_posix whole for restoring it. Keep it below
// host_posix, since objects in one file are initialized in order.
host_table host = host_posix;
