// Running the programs against the limits of a real host: a file size
// limit, a standard output nobody reads, a tiny file system that fills up,
// FIFOs, sockets and sparse files far longer than the disk they use.
#pragma once
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/expected.h"

namespace limits {

// A table of numbered rows as text, one line of 28 bytes per row
// ("r0042,abcdefghijklmnopqrst"), and as a database of 29-byte records.
constexpr size_t ROW_LINE = 28;
constexpr size_t ROW_RECORD = 29;
inline std::string row_key(int i) {
    return "r" + std::to_string(10000 + i).substr(1);
}
inline std::string rows_text(int rows) {
    std::string s;
    for (int i = 0; i < rows; ++i)
        s += row_key(i) + ",abcdefghijklmnopqrst\r\n";
    return s;
}
inline std::string rows_database(int rows) {
    std::string s = header_block();
    for (int i = 0; i < rows; ++i)
        s += data_record({row_key(i), "abcdefghijklmnopqrst"});
    return s;
}

inline std::vector<char*> argv_of(const std::string& program,
                                  const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs program in cwd under a file size limit in bytes (0: none), as
// `ulimit -f` sets it. A run that hangs is ended by the alarm (status 142).
inline child_result run_limited(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd, rlim_t file_size = 0) {
    return run_in_child([&] {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (file_size != 0) {
            rlimit limit{file_size, file_size};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        auto argv = argv_of(program, args);
        alarm(20);
        execv(program.c_str(), argv.data());
        _exit(127);
    });
}

// Runs program in cwd with standard output on a pipe. With read_it the
// caller reads the pipe to its end, as `program | cat` does; without, its
// reading end is closed before the start, as by a reader that left at once.
// The exit status (or 128 + the signal that ended it) and what was read.
inline child_result run_on_pipe(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd, bool read_it) {
    child_result r;
    int ends[2];
    if (pipe(ends) != 0) return r;
    if (!read_it) close(ends[0]);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (read_it) close(ends[0]);
        dup2(ends[1], 1);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        auto argv = argv_of(program, args);
        alarm(20);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(ends[1]);
    if (read_it) {
        char buf[4096];
        for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;)
            r.out.append(buf, static_cast<size_t>(n));
        close(ends[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

inline int run_with_closed_output(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd) {
    return run_on_pipe(program, args, cwd, false).status;
}

// A tmpfs of the given size mounted on a new folder, unmounted at the end;
// entries, when given, is the most it holds, its root included.
// Mounting needs root: without it, mounted stays false and the caller skips.
struct tiny_disk {
    std::string path;
    bool mounted = false;
    tiny_disk(const std::string& where, const char* size, unsigned entries = 0) : path(where) {
        if (mkdir(path.c_str(), 0755) != 0) return;
        std::string options = std::string("size=") + size;
        if (entries != 0) options += ",nr_inodes=" + std::to_string(entries);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~tiny_disk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    tiny_disk(const tiny_disk&) = delete;
    tiny_disk& operator=(const tiny_disk&) = delete;
};

// A file of that length that holds no data blocks; false if the file
// system cannot hold it.
inline bool make_sparse(const std::string& path, int64_t length) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, length) == 0;
    close(fd);
    return ok;
}

// A listening socket bound at path (closed at the end); fd < 0 when the
// path is too long for a socket name.
struct bound_socket {
    int fd = -1;
    explicit bound_socket(const std::string& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~bound_socket() {
        if (fd >= 0) close(fd);
    }
    bound_socket(const bound_socket&) = delete;
    bound_socket& operator=(const bound_socket&) = delete;
};

// A FIFO (without or with someone holding it open, for reading and writing) or a
// socket in the place of one of a program's files.
enum class special { fifo, fifo_with_writer, socket };
struct special_case {
    const char* what;
    const char* name;
    special kind;
    std::vector<std::string> args;
    std::string out;
};

// Runs program once per case in a fresh folder that prepare fills, with
// the case's special file made there; each run must end with the case's
// output and status 3, without waiting on the FIFO.
inline void
expect_refused(const std::string& program, const std::vector<special_case>& cases,
               const std::function<void(const temp_dir&, const special_case&)>& prepare) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare(dir, c);
        std::unique_ptr<bound_socket> sock;
        if (c.kind == special::socket) {
            sock = std::make_unique<bound_socket>(dir.file(c.name));
            if (sock->fd < 0) GTEST_SKIP() << "temporary folder too deep for a socket";
        } else {
            ASSERT_EQ(mkfifo(dir.file(c.name).c_str(), 0644), 0);
        }
        int writer =
            c.kind == special::fifo_with_writer ? open(dir.file(c.name).c_str(), O_RDWR) : -1;
        auto r = run_limited(program, c.args, dir.path);
        if (writer >= 0) close(writer);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 3) << "142 would be a run that waited for ever";
    }
}

// With standard output on a pipe nobody reads, a run of program with args
// in dir ends with its own status: 0 for a conversion, 3 for a failure, 1
// after the usage screen (and not 141, the end by SIGPIPE).
inline void expect_own_statuses_unread(const std::string& program, const temp_dir& dir,
                                       const std::vector<std::string>& args) {
    EXPECT_EQ(run_with_closed_output(program, args, dir.path), 0) << "141 is the end by SIGPIPE";
    EXPECT_EQ(run_with_closed_output(program, {"missing"}, dir.path), 3) << "a failure";
    EXPECT_EQ(run_with_closed_output(program, {}, dir.path), 1) << "the usage screen";
}

// The null device takes a conversion's output: tool converts its input
// (shown as input_shown) with -OZ:\DEV\NULL. and counts rows records.
inline void expect_null_device_takes(const std::string& program, const std::string& tool,
                                     const temp_dir& dir, const std::string& input_shown,
                                     unsigned rows) {
    auto r = run_limited(program, {"-OZ:\\DEV\\NULL.", "data"}, dir.path);
    EXPECT_EQ(r.out, sign_on(tool) + converting(input_shown, "Z:\\DEV\\NULL.") + converted(rows));
    EXPECT_EQ(r.status, 0);
}

// Standard output piped on takes a conversion's output as a device: tool
// converts its input (shown as input_shown) with -OZ:\DEV\STDOUT. and the
// pipe carries the messages with, between them, the bytes that a run into
// the file out (e.g. "OUT.DBF") gives. When the reader has gone, writing
// the output (more than a pipe holds) fails instead of waiting for ever.
inline void expect_piped_output_takes(const std::string& program, const std::string& tool,
                                      const temp_dir& dir, const std::string& input_shown,
                                      const std::string& out, unsigned rows) {
    ASSERT_EQ(run_limited(program, {"-Oout", "data"}, dir.path).status, 0);
    const std::string converted_bytes = read_file(dir.file(out));
    auto r = run_on_pipe(program, {"-OZ:\\DEV\\STDOUT.", "data"}, dir.path, true);
    EXPECT_EQ(r.out, sign_on(tool) + converting(input_shown, "Z:\\DEV\\STDOUT.") + converted_bytes +
                         converted(rows));
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(converted_bytes.size(), 65536u) << "too little output to fill a pipe";
    EXPECT_EQ(run_with_closed_output(program, {"-OZ:\\DEV\\STDOUT.", "data"}, dir.path), 3)
        << "142 would be a write that waited for ever";
}

} // namespace limits
