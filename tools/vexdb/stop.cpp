#include "stop.h"

#include <csignal>

#include "host.h"

namespace {

volatile sig_atomic_t arrived = 0;

void on_stop(int sig) {
    if (arrived == 0) arrived = sig;
}

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void catch_stop_signals() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sys.sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    for (int sig : STOP_SIGNALS)
        sigaddset(&stop.sa_mask, sig);
    // No SA_RESTART: a read or write that waits (a FIFO, a terminal) comes
    // back with EINTR, and the run stops there.
    stop.sa_flags = 0;
    for (int sig : STOP_SIGNALS) {
        struct sigaction old = {};
        if (sys.sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sys.sigaction(sig, &stop, nullptr);
    }
}

int stop_signal() {
    return arrived;
}

void end_by_signal(int sig) {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sys.sigaction(sig, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sys.sigprocmask(SIG_UNBLOCK, &set, nullptr);
    sys.raise(sig);
}

std::thread thread_without_signals(std::function<void()> run) {
    // Blocked before the thread starts, so that none can reach it first.
    sigset_t all, old;
    sigfillset(&all);
    sys.sigprocmask(SIG_BLOCK, &all, &old);
    std::thread t(std::move(run));
    sys.sigprocmask(SIG_SETMASK, &old, nullptr);
    return t;
}
