/*
 * Runs the library inside the fuzzer's process: host table entries are replaced so that an exit
 * becomes a longjmp back to the harness and console output collects in a string.
 * fuzz_start_library comes first, because it makes the scratch folder that the path helpers and
 * drive C: rely on. For an input, the harness empties the console, calls setjmp on
 * fuzz_exit_point(), runs the program, then reads console and status. fuzz_confine_host is a
 * separate step that limits the replaced path calls to the scratch folder; the file helpers here
 * call the system directly and bypass it.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/loc.h"
#include "startup/start.h"
#include "text/cmdline.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::jmp_buf exit_point;
std::string console;
// Set only by come_back, so after a run that returns normally it still holds the status of an
// earlier exit.
int exit_status = -1;

// The function that called setjmp must still be running when this jumps; its setjmp then returns
// 1.
[[noreturn]] void come_back(int status) {
    exit_status = status;
    std::longjmp(exit_point, 1);
}

ssize_t quiet_write(int fd, const void* buf, size_t n) {
    if (fd == 1 || fd == 2) {
        // The limit is tested before appending, so one write may carry the string past 1 MiB.
        // Later output is dropped but still reported as written in full, so the caller sees no
        // short write.
        if (console.size() < (1u << 20)) console.append(static_cast<const char*>(buf), n);
        return static_cast<ssize_t>(n);
    }
    return host_posix.write(fd, buf, n);
}

int no_atexit(void (*)()) {
    return 0;
}

std::string temp_root;

void remove_temp_root() {
    fuzz_clear_temp();
    ::rmdir(temp_root.c_str());
}

bool inside_temp(const char* path) {
    if (path == nullptr || path[0] != '/') return false;
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    // A prefix match alone would accept a sibling: with root /tmp/fuzzcABCDEF, the path
    // /tmp/fuzzcABCDEF2/x matches but has '2' where '/' is required.
    return normal.compare(0, temp_root.size(), temp_root) == 0 &&
           (normal.size() == temp_root.size() || normal[temp_root.size()] == '/');
}

int refuse() {
    errno = EACCES;
    return -1;
}

int confined_open(const char* path, int flags, mode_t mode) {
    return inside_temp(path) ? host_posix.open(path, flags, mode) : refuse();
}
int confined_unlink(const char* path) {
    return inside_temp(path) ? host_posix.unlink(path) : refuse();
}
int confined_mkdir(const char* path, mode_t mode) {
    return inside_temp(path) ? host_posix.mkdir(path, mode) : refuse();
}
int confined_rmdir(const char* path) {
    return inside_temp(path) ? host_posix.rmdir(path) : refuse();
}
int confined_rename(const char* from, const char* to) {
    return inside_temp(from) && inside_temp(to) ? host_posix.rename(from, to) : refuse();
}
int confined_chmod(const char* path, mode_t mode) {
    return inside_temp(path) ? host_posix.chmod(path, mode) : refuse();
}
int confined_setxattr(const char* path, const char* name, const void* value, size_t size,
                      int flags) {
    return inside_temp(path) ? host_posix.setxattr(path, name, value, size, flags) : refuse();
}

} // namespace

std::jmp_buf* fuzz_exit_point() {
    return &exit_point;
}

void fuzz_quiet_host() {
    host.exit = come_back;
    host.write = quiet_write;
    host.atexit = no_atexit;
}

void fuzz_start_library(int* argc, char*** argv) {
    fuzz_quiet_host();
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char name[] = "/tmp/fuzzcXXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    temp_root = name;
    std::atexit(remove_temp_root);
    lib_early_start(*argc, *argv);
    dos_set_drive_c_root(temp_root.c_str());
    lib_start({&local_device});
}

std::string fuzz_temp_path(const char* name) {
    return temp_root + "/" + name;
}

std::string fuzz_read_temp(const char* name) {
    std::string bytes;
    int fd = ::open(fuzz_temp_path(name).c_str(), O_RDONLY);
    // A file that cannot be opened gives the same empty string as an empty file.
    if (fd < 0) return bytes;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

void fuzz_write_temp(const char* name, const uint8_t* data, size_t size) {
    int fd = ::open(fuzz_temp_path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
}

void fuzz_remove_temp(const char* name) {
    ::unlink(fuzz_temp_path(name).c_str());
}

void fuzz_clear_temp() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(temp_root, ec))
        std::filesystem::remove_all(e.path(), ec);
}

void fuzz_confine_host() {
    host.open = confined_open;
    host.unlink = confined_unlink;
    host.mkdir = confined_mkdir;
    host.rmdir = confined_rmdir;
    host.rename = confined_rename;
    host.chmod = confined_chmod;
    host.setxattr = confined_setxattr;
}

void fuzz_set_command_line(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // The closing null is not counted: two words give a count of 2 and three entries.
    argv.push_back(nullptr);
    cmd_capture(static_cast<int>(words.size()), argv.data());
}

bool fuzz_ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string fuzz_take_console() {
    std::string s;
    s.swap(console);
    return s;
}

int fuzz_exit_status() {
    return exit_status;
}
