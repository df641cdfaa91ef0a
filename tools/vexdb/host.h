// The one gate from vexdb to the host: every POSIX call vexdb makes goes
// through this table, so that tests can replace an entry and make any call
// fail. Entries follow the POSIX calls they stand for (-1 and errno on
// failure).
#pragma once
#include <csignal>
#include <cstddef>
#include <ctime>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

struct host_calls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*fsync)(int fd);
    // Starts writing [offset, offset + n) of a file to the disk without
    // waiting (Linux's SYNC_FILE_RANGE_WRITE): a hint that makes a later
    // fsync shorter; its failure changes nothing the fsync would not tell.
    int (*start_writeback)(int fd, off_t offset, off_t n);
    int (*ftruncate)(int fd, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*dup)(int fd);
    int (*dup2)(int fd, int to);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    ssize_t (*readlink)(const char* path, char* buf, size_t size);
    int (*access)(const char* path, int mode); // as the effective user
    int (*mkostemp)(char* name, int flags);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    mode_t (*umask)(mode_t mask);
    int (*fcntl)(int fd, int cmd, int arg); // the commands that take an int
    int (*isatty)(int fd);
    int (*clock_gettime)(clockid_t clock, struct timespec* t);
    int (*nanosleep)(const struct timespec* wait, struct timespec* left);
    int (*sigaction)(int sig, const struct sigaction* action, struct sigaction* old);
    int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
    int (*raise)(int sig);
    int (*pipe2)(int fds[2], int flags);
    int (*poll)(struct pollfd* fds, nfds_t n, int timeout_ms);
    // A shared library loaded at run time: a handle or nullptr, and
    // dlerror()'s text for the last failure.
    void* (*dlopen)(const char* file, int flags);
    void* (*dlsym)(void* handle, const char* name);
    char* (*dlerror)();
};

// The live table; starts as the real POSIX calls.
extern host_calls sys;
// The real calls, for tests that replace one entry and pass the rest on.
extern const host_calls sys_real;
