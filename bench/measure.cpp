// Runs one command and tells what it took, for the time_*.sh scripts:
//
//   measure [--in FILE] [--out FILE] -- COMMAND [ARG...]
//
// The command's standard input is FILE (--in) or /dev/null, its standard
// output FILE (--out, created or truncated) or /dev/null, its standard
// error /dev/null. One line goes to standard output: the wall time and the
// CPU time (user and system) in microseconds, the largest resident size in
// KB, and the command's exit status (128 + N after signal N):
//
//   WALL_US CPU_US MAXRSS_KB STATUS
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void say(int fd, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string number(uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int64_t now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int64_t us(const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

// Puts path (or /dev/null) on descriptor target in the child.
bool redirect(const char* path, int flags, int target) {
    int fd = open(path ? path : "/dev/null", flags, 0644);
    if (fd < 0) return false;
    if (fd != target) {
        if (dup2(fd, target) < 0) return false;
        close(fd);
    }
    return true;
}

int usage() {
    say(2, "usage: measure [--in FILE] [--out FILE] -- COMMAND [ARG...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if ((a == "--in" || a == "--out") && i + 1 < argc) {
            (a == "--in" ? in : out) = argv[++i];
            continue;
        }
        return usage();
    }
    if (i >= argc) return usage();

    int64_t start = now_us();
    pid_t pid = fork();
    if (pid < 0) {
        say(2, std::string("measure: cannot start: ") + std::strerror(errno) + "\n");
        return 1;
    }
    if (pid == 0) {
        if (!redirect(in, O_RDONLY, 0) || !redirect(out, O_WRONLY | O_CREAT | O_TRUNC, 1) ||
            !redirect(nullptr, O_WRONLY, 2))
            _exit(126);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    int status = 0;
    rusage use{};
    while (wait4(pid, &status, 0, &use) < 0)
        if (errno != EINTR) return 1;
    int64_t wall = now_us() - start;
    int64_t cpu = us(use.ru_utime) + us(use.ru_stime);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    say(1, number(static_cast<uint64_t>(wall)) + " " + number(static_cast<uint64_t>(cpu)) + " " +
               number(static_cast<uint64_t>(use.ru_maxrss)) + " " +
               number(static_cast<uint64_t>(code)) + "\n");
    return 0;
}
