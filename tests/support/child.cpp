/*
 * Captures what a forked child prints and how it ends, and supplies the file and text helpers used
 * around such runs. Both public runners pass a closure to one shared routine, which feeds input
 * from a temporary file, points the child's output streams at two others, waits, then reads those
 * back. Using files means large output cannot fill a pipe and block the child while the parent is
 * still waiting.
 */
#include "support/child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads from the current offset, so the caller rewinds first; a read error ends the loop just as
// end of file does.
std::string drain(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

// Forks; the child redirects its streams to temporary files and runs body.
child_result run_forked(const std::function<void()>& body, const std::string& input) {
    char out_name[] = "/tmp/childoutXXXXXX";
    char err_name[] = "/tmp/childerrXXXXXX";
    char in_name[] = "/tmp/childinXXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    int in_fd = mkstemp(in_name);
    if (::write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        std::abort();
    }
    // The child inherits this file offset, so without the rewind it would start reading at the end
    // of the input.
    lseek(in_fd, 0, SEEK_SET);
    // Text still buffered here would be copied by fork and flushed again by the child into the
    // captured output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    child_result r;
    // A child ended by SIGALRM (14) gives 128 + 14 = 142.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    r.out = drain(out_fd);
    r.err = drain(err_fd);
    close(out_fd);
    close(err_fd);
    close(in_fd);
    unlink(out_name);
    unlink(err_name);
    unlink(in_name);
    return r;
}

} // namespace

child_result run_in_child(const std::function<void()>& fn, const std::string& input) {
    return run_forked(
        [&] {
            fn();
            // Exits here so that atexit routines and static destructors run in the child, which
            // the _exit in run_forked would skip.
            std::exit(0);
        },
        input);
}

child_result run_program(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input) {
    return run_forked(
        [&] {
            // The directory changes before execv, so a relative program path is looked up from
            // cwd.
            if (chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        },
        input);
}

temp_dir::temp_dir() {
    char name[] = "/tmp/qstestXXXXXX";
    path = mkdtemp(name);
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // Restore write permission so read-only fixtures can be removed.
    for (auto& e : std::filesystem::recursive_directory_iterator(path, ec)) {
        // Done before the iterator steps on, so a directory that was closed to its owner can still
        // be entered.
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path, ec);
}

void child_say(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        // Without the cast, bytes from 80 up could be negative and index before the table.
        auto b = static_cast<unsigned char>(bytes[i]);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}
