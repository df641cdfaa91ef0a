// Running vexdb in ways a plain run does not: with the standard descriptors
// set up by hand, as another user, in the background while the test feeds
// its standard input, signals it or holds a lock.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/expected.h"
#include "vexdb_run.h"

// In a forked child: into cwd and over to program; never returns.
[[noreturn]] inline void exec_program(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& cwd) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Runs vexdb with args in cwd after setup ran in the child (after the
// streams were taken for the result, before the program starts).
inline child_result run_vexdb_after(const std::function<void()>& setup,
                                    const std::vector<std::string>& args, const std::string& cwd,
                                    const std::string& input = "") {
    return run_in_child(
        [&] {
            setup();
            alarm(20);
            exec_program(VEXDB, args, cwd);
        },
        input);
}

// The user tests run as when permissions must count: root passes every
// permission check.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
inline bool running_as_root() {
    return geteuid() == 0;
}
// In a forked child: becomes nobody (when root; otherwise stays).
inline void become_nobody() {
    if (!running_as_root()) return;
    if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) _exit(124);
}

// A test folder that nobody may use as root's own: entered, read and
// written.
inline void open_to_nobody(const temp_dir& dir) {
    if (running_as_root() && chown(dir.path.c_str(), NOBODY, NOGROUP) != 0) std::abort();
}

// vexdb started in the background in cwd: its standard input a pipe the
// test feeds, its standard output and error files read at the end.
class background_vexdb {
  public:
    // setup runs in the child before the program starts.
    background_vexdb(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::function<void()>& setup = {}) {
        char out[] = "/tmp/vexdbbgoutXXXXXX", err[] = "/tmp/vexdbbgerrXXXXXX";
        out_fd_ = mkstemp(out);
        err_fd_ = mkstemp(err);
        unlink(out);
        unlink(err);
        int ends[2];
        if (pipe(ends) != 0) std::abort();
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[0], STDIN_FILENO);
            dup2(out_fd_, STDOUT_FILENO);
            dup2(err_fd_, STDERR_FILENO);
            close(ends[0]);
            close(ends[1]);
            if (setup) setup();
            alarm(30);
            exec_program(program, args, cwd);
        }
        close(ends[0]);
        input_ = ends[1];
    }
    ~background_vexdb() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_input();
        close(out_fd_);
        close(err_fd_);
    }
    background_vexdb(const background_vexdb&) = delete;
    background_vexdb& operator=(const background_vexdb&) = delete;

    pid_t pid() const { return pid_; }
    // Writes bytes to its standard input; false once it no longer reads.
    bool feed(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(input_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    void close_input() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    // Waits for the end: the status (128 + signal when a signal ended it)
    // and what it wrote.
    child_result wait() {
        child_result r;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = drain(out_fd_);
        r.err = drain(err_fd_);
        return r;
    }

  private:
    static std::string drain(int fd) {
        std::string s;
        char buf[65536];
        lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            s.append(buf, static_cast<size_t>(n));
        return s;
    }
    pid_t pid_ = -1;
    int input_ = -1, out_fd_ = -1, err_fd_ = -1;
};

// Waits (up to five seconds) until check() holds; false if it never does.
inline bool eventually(const std::function<bool()>& check) {
    for (int i = 0; i < 500; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

// While alive, SIGPIPE does not end the test when a reader leaves.
struct sigpipe_ignored {
    struct sigaction old = {};
    sigpipe_ignored() {
        struct sigaction ign = {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, &old);
    }
    ~sigpipe_ignored() { sigaction(SIGPIPE, &old, nullptr); }
};

// A small database file with labels, and the CSV that export gives for it.
inline std::string sample_database() {
    return header_block() + labels_record({"Name", "Town"}) + data_record({"Ada", "Porthaven"}) +
           data_record({"Ben", "Eastwick"});
}
inline const std::string SAMPLE_CSV = "Name,Town\nAda,Porthaven\nBen,Eastwick\n";
// The same rows as CSV text to import.
inline const std::string SAMPLE_TEXT = SAMPLE_CSV;

// The status of a name itself (a link is not followed); st_mode 0 when
// nothing is there.
inline struct stat status_of(const std::string& path) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) st.st_mode = 0;
    return st;
}
inline std::string link_target(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}
