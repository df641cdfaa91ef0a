// The one gate to the host: every POSIX call the library makes goes through
// this table, so that tests can replace any entry and inject any failure.
// Entries follow the POSIX calls they stand for (-1 and errno on failure).
#pragma once
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <termios.h>

struct host_table {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*rename)(const char* from, const char* to);
    int (*chmod)(const char* path, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
    int (*setxattr)(const char* path, const char* name, const void* value, size_t size, int flags);
    int (*statvfs)(const char* path, struct statvfs* st);
    char* (*getcwd)(char* buf, size_t size);
    ssize_t (*readlink)(const char* path, char* buf, size_t size);
    int (*isatty)(int fd);
    int (*tcgetattr)(int fd, struct termios* t);
    int (*tcsetattr)(int fd, int when, const struct termios* t);
    int (*atexit)(void (*fn)());
    void (*exit)(int status); // must not return
    mode_t (*umask)(mode_t mask);
    int (*fcntl)(int fd, int cmd, int arg); // the commands that take an int
    int (*sigaction)(int sig, const struct sigaction* action, struct sigaction* old);
    int (*raise)(int sig);
};

// The live table; starts as the real POSIX calls.
extern host_table host;
// The real calls, for tests that replace one entry and pass the rest on.
extern const host_table host_posix;

// Makes call (a host call that gives -1 and errno on failure) again for as
// long as it fails with EINTR: a signal that the program handles and that
// arrived before the call moved anything (a child's end, a resized
// terminal, a stop and continue) is no failure of the file. Every read,
// write, open, flush and change of length the library makes goes through
// it; close never does, since its descriptor is gone however it ended.
template <class Call> auto host_retry(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}
