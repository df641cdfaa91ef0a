/*
 * Binds each entry of the host table to a real POSIX function, then copies the table into the live
 * one. Functions whose signature does not fit their entry, or that need a fixed extra argument, go
 * through small adapters; the others are named directly. The adapters pass results and errno on
 * untouched.
 */
#include "host.h"

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// open is variadic, so its address does not fit a three-argument entry; mode counts only when
// flags may create a file.
int real_open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int real_stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}
int real_lstat(const char* path, struct stat* st) {
    return ::lstat(path, st);
}
int real_fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}
// AT_EACCESS makes the check use the effective ids; plain access() would use the real ones.
int real_access(const char* path, int mode) {
    return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}
int real_fcntl(int fd, int cmd, int arg) {
    return ::fcntl(fd, cmd, arg);
}
int real_start_writeback(int fd, off_t offset, off_t n) {
    return ::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
}
int real_sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
    return ::sigaction(sig, action, old);
}

} // namespace

// Designated initialisers must follow the order of host_calls, and an entry left out would be
// null.
const host_calls sys_real = {
    .open = real_open,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .start_writeback = real_start_writeback,
    .ftruncate = ::ftruncate,
    .lseek = ::lseek,
    .dup = ::dup,
    .dup2 = ::dup2,
    .fstat = real_fstat,
    .stat = real_stat,
    .lstat = real_lstat,
    .readlink = ::readlink,
    .access = real_access,
    .mkostemp = ::mkostemp,
    .rename = ::rename,
    .unlink = ::unlink,
    .mkdir = ::mkdir,
    .rmdir = ::rmdir,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .umask = ::umask,
    .fcntl = real_fcntl,
    .isatty = ::isatty,
    .clock_gettime = ::clock_gettime,
    .nanosleep = ::nanosleep,
    .sigaction = real_sigaction,
    .sigprocmask = ::sigprocmask,
    .raise = ::raise,
    .pipe2 = ::pipe2,
    .poll = ::poll,
    .dlopen = ::dlopen,
    .dlsym = ::dlsym,
    .dlerror = ::dlerror,
};

// A copy, so replacing an entry here leaves sys_real intact.
host_calls sys = sys_real;
