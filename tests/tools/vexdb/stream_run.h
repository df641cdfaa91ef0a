// Running vexdb on inputs that a child process writes as vexdb reads them:
// endless streams, and streams longer than anything vexdb may keep, with
// the peak memory of the run.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vexdb_run.h"

// What the writer writes: head once, then body over and over (repeats
// times, or without end when 0), then tail.
struct stream_input {
    std::string head, body;
    uint64_t repeats = 0;
    std::string tail;
};

struct stream_result : child_result {
    long peak_kb = -1; // the most memory resident at once; -1: not measured
};

namespace stream_detail {

inline bool write_all(int fd, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes in to fd in pieces of about 64 KiB; ends the process.
[[noreturn]] inline void write_stream(int fd, const stream_input& in) {
    std::string chunk;
    size_t per_chunk = in.body.empty() ? 0 : (65536 + in.body.size() - 1) / in.body.size();
    for (size_t i = 0; i < per_chunk; ++i)
        chunk += in.body;
    if (!write_all(fd, in.head)) _exit(0);
    for (uint64_t left = in.repeats; per_chunk > 0 && (in.repeats == 0 || left > 0);) {
        uint64_t n = in.repeats == 0 || left >= per_chunk ? per_chunk : left;
        if (!write_all(fd, n == per_chunk ? chunk : chunk.substr(0, n * in.body.size()))) _exit(0);
        if (in.repeats != 0) left -= n;
    }
    write_all(fd, in.tail);
    _exit(0);
}

inline std::string take_file(char* name, int fd) {
    std::string s = read_file(name);
    close(fd);
    unlink(name);
    return s;
}

} // namespace stream_detail

// Runs vexdb with args in d. The writer fills standard input, or with
// fifo the FIFO of that name in d (standard input is then empty). The
// peak memory comes from /usr/bin/time, which measures vexdb alone; a run
// is ended after 30 seconds (status 142).
inline stream_result run_streamed(const vexdb_dir& d, const std::vector<std::string>& args,
                                  const stream_input& in, const std::string& fifo = "") {
    using namespace stream_detail;
    stream_result r;
    if (!fifo.empty() && mkfifo(d.file(fifo).c_str(), 0600) != 0) return r;
    int ends[2];
    if (pipe(ends) != 0) return r;
    std::fflush(nullptr);
    pid_t writer = fork();
    if (writer == 0) {
        close(ends[0]);
        signal(SIGPIPE, SIG_DFL);
        int fd = ends[1];
        if (!fifo.empty()) fd = open(d.file(fifo).c_str(), O_WRONLY);
        write_stream(fd, in);
    }
    close(ends[1]);
    char out_name[] = "/tmp/vexdbstreamoutXXXXXX", err_name[] = "/tmp/vexdbstreamerrXXXXXX",
         rss_name[] = "/tmp/vexdbstreamrssXXXXXX";
    int out = mkstemp(out_name), err = mkstemp(err_name), rss = mkstemp(rss_name);
    bool timed = access("/usr/bin/time", X_OK) == 0;
    std::vector<std::string> words;
    if (timed) words = {"/usr/bin/time", "-f", "%M", "-o", rss_name};
    words.push_back(VEXDB);
    words.insert(words.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        if (fifo.empty())
            dup2(ends[0], 0);
        else
            dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(d.path.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        alarm(30);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = take_file(out_name, out);
    r.err = take_file(err_name, err);
    std::string kb = take_file(rss_name, rss);
    if (timed && !kb.empty()) {
        // time prints a line of its own when the program ends by a signal.
        size_t last = kb.find_last_of("0123456789");
        size_t first = kb.find_last_not_of("0123456789", last);
        r.peak_kb = std::stol(kb.substr(first == std::string::npos ? 0 : first + 1));
    }
    return r;
}

// The peak memory of vexdb doing nothing (--version): what its start-up,
// the shared libraries it loads above all, takes; -1: not measured.
inline long startup_peak_kb() {
    static long kb = [] {
        vexdb_dir d;
        return run_streamed(d, {"--version"}, {}).peak_kb;
    }();
    return kb;
}
