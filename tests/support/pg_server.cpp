#include "support/pg_server.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

// Who runs the server: the unprivileged postgres user when the tests run as
// root (the server refuses root), else the tests' own user.
struct server_account {
    bool switch_user = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Runs argv as the account with standard output and error appended to log;
// returns the exit status (-1: it did not end normally).
int run_as(const server_account& a, const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const auto& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (a.switch_user &&
            (setgroups(0, nullptr) != 0 || setgid(a.gid) != 0 || setuid(a.uid) != 0))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback port nothing listens on just now.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// The running server and what it takes to end it.
struct server_state {
    pg_server server;
    server_account account;
    pid_t owner = 0;   // the test program; its forked children stop nothing
    int guard_fd = -1; // the write end of the guardian's pipe
    bool started = false, tried = false;
    std::string why;
};

server_state& state() {
    static server_state s;
    return s;
}

// Stops the server at once and removes its folder; harmless when done before.
void stop_and_remove(const server_state& s) {
    std::error_code ec;
    if (!std::filesystem::exists(s.server.folder + "/data/postmaster.pid", ec)) {
        std::filesystem::remove_all(s.server.folder, ec);
        return;
    }
    run_as(s.account,
           {s.server.bin + "/pg_ctl", "-D", s.server.folder + "/data", "-s", "-m", "immediate",
            "stop"},
           s.server.folder + "/stop.log");
    std::filesystem::remove_all(s.server.folder, ec);
}

// The fallback for a test program that is killed or crashes: a process of
// its own, outside the program's process tree and deaf to the terminal's
// signals, that waits for the program's end (the pipe's last write end
// closes however it ends) and then stops the server and removes the folder.
// Nothing runs in a signal handler.
int start_guardian(const server_state& s) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::string log = s.server.folder + "/guardian.log";
    pid_t middle = fork();
    if (middle == 0) {
        if (fork() == 0) {
            setsid();
            signal(SIGINT, SIG_IGN);
            signal(SIGTERM, SIG_IGN);
            signal(SIGHUP, SIG_IGN);
            signal(SIGPIPE, SIG_IGN);
            close(fds[1]);
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            dup2(fds[0], 0);
            char b;
            while (read(fds[0], &b, 1) != 0 && errno == EINTR) {
            }
            stop_and_remove(s);
            _exit(0);
        }
        _exit(0);
    }
    close(fds[0]);
    if (middle < 0) {
        close(fds[1]);
        return -1;
    }
    int status;
    waitpid(middle, &status, 0);
    return fds[1];
}

void stop_shared_server() {
    server_state& s = state();
    if (!s.started || getpid() != s.owner) return;
    s.started = false;
    stop_and_remove(s);
    if (s.guard_fd >= 0) close(s.guard_fd);
    s.guard_fd = -1;
}

class pg_environment : public testing::Environment {
  public:
    void TearDown() override { stop_shared_server(); }
};
struct pg_environment_registrar {
    pg_environment_registrar() { testing::AddGlobalTestEnvironment(new pg_environment); }
} const registrar;

// Ends a start that failed: nothing of it stays.
bool give_up(server_state& s, std::string why) {
    s.why = std::move(why);
    stop_and_remove(s);
    if (s.guard_fd >= 0) close(s.guard_fd);
    s.guard_fd = -1;
    return false;
}

std::string last_lines(const std::string& text) {
    size_t from = text.size() > 2000 ? text.size() - 2000 : 0;
    return text.substr(from);
}

bool start(server_state& s) {
    pg_server& p = s.server;
    p.bin = pg_bin_folder();
    p.user = "postgres";
    s.owner = getpid();
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (!pw) {
            s.why = "running as root, and there is no 'postgres' user to run the server";
            return false;
        }
        s.account = {true, pw->pw_uid, pw->pw_gid};
    }
    char name[] = "/tmp/vexpgXXXXXX";
    if (!mkdtemp(name)) {
        s.why = "cannot make a temporary folder";
        return false;
    }
    p.folder = p.socket = name;
    if (s.account.switch_user && chown(name, s.account.uid, s.account.gid) != 0)
        return give_up(s, "cannot hand the temporary folder to the postgres user");
    s.guard_fd = start_guardian(s);
    std::string data = p.folder + "/data";
    if (run_as(s.account,
               {p.bin + "/initdb", "-D", data, "-U", p.user, "-A", "trust", "-E", "UTF8",
                "--no-locale", "--no-sync"},
               p.folder + "/initdb.log") != 0)
        return give_up(s, "initdb failed:\n" + last_lines(read_file(p.folder + "/initdb.log")));
    s.started = true;
    std::atexit(stop_shared_server);
    // A port taken between the look and the start fails the start: try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        p.port = free_port();
        std::string settings = "-c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                               "-c shared_buffers=8MB -c max_connections=20 "
                               "-c listen_addresses=127.0.0.1 -c port=" +
                               std::to_string(p.port) + " -c unix_socket_directories=" + p.socket;
        if (run_as(s.account,
                   {p.bin + "/pg_ctl", "-D", data, "-w", "-t", "60", "-s", "-l",
                    p.folder + "/server.log", "-o", settings, "start"},
                   p.folder + "/pg_ctl.log") == 0)
            return true;
    }
    s.started = false;
    return give_up(s, "pg_ctl start failed:\n" + last_lines(read_file(p.folder + "/pg_ctl.log")) +
                          last_lines(p.log()));
}

} // namespace

std::string pg_bin_folder() {
    static const std::string found = [] {
        glob_t g{};
        std::string best;
        int best_version = -1;
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0) {
            for (size_t i = 0; i < g.gl_pathc; ++i) {
                std::string path = g.gl_pathv[i];
                int version = std::atoi(path.c_str() + std::string("/usr/lib/postgresql/").size());
                std::string folder = path.substr(0, path.rfind('/'));
                if (version > best_version && access((folder + "/pg_ctl").c_str(), X_OK) == 0 &&
                    access((folder + "/psql").c_str(), X_OK) == 0) {
                    best_version = version;
                    best = folder;
                }
            }
        }
        globfree(&g);
        return best;
    }();
    return found;
}

const pg_server* pg_shared_server(std::string& why) {
    server_state& s = state();
    if (!s.tried) {
        s.tried = true;
        start(s);
    }
    why = s.why;
    return s.started ? &s.server : nullptr;
}

std::string pg_server::conninfo(const std::string& db) const {
    return "host=" + socket + " port=" + std::to_string(port) + " user=" + user + " dbname=" + db;
}

std::string pg_server::uri(const std::string& db) const {
    return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port) + "/" + db;
}

std::string pg_server::fresh_database() const {
    static int made = 0;
    std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++made);
    child_result r = psql("postgres", "CREATE DATABASE " + name + " ENCODING 'UTF8'");
    if (r.status != 0) ADD_FAILURE() << "CREATE DATABASE " << name << " failed: " << r.err;
    return name;
}

child_result pg_server::psql(const std::string& db, const std::string& sql,
                             const std::string& input,
                             const std::vector<std::string>& more_args) const {
    std::vector<std::string> args = {
        "PGCLIENTENCODING=UTF8", bin + "/psql", "-X",        "-A", "-t", "-q", "-v",
        "ON_ERROR_STOP=1",       "-d",          conninfo(db)};
    if (!sql.empty()) args.insert(args.end(), {"-c", sql});
    args.insert(args.end(), more_args.begin(), more_args.end());
    return run_program("/usr/bin/env", args, "/", input);
}

std::string pg_server::log() const {
    return read_file(folder + "/server.log");
}
