/*
 * Draws a single line on standard error and rewrites it in place, at most once per REFRESH_MS.
 * update passes only every 1024th call to show, which keeps clock reads rare.
 */
#include "progress.h"

#include <string>
#include <time.h>
#include <unistd.h>

#include "host.h"

namespace {
constexpr int64_t REFRESH_MS = 250;

int64_t now_ms() {
    timespec t;
    sys.clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void put(const std::string& s) {
    ssize_t r = sys.write(STDERR_FILENO, s.data(), s.size());
    (void)r; // progress is a courtesy; a failed write changes nothing
}
} // namespace

// Counting from construction means a run shorter than REFRESH_MS shows nothing.
progress::progress(bool wanted, uint64_t total_bytes)
    : on_(wanted && sys.isatty(STDERR_FILENO)), total_(total_bytes), last_ms_(now_ms()) {}

void progress::show(uint64_t rows, uint64_t bytes) {
    int64_t t = now_ms();
    if (t - last_ms_ < REFRESH_MS) return;
    last_ms_ = t;
    // Whole-number tenths: 1572864 bytes give 15, printed as 1.5.
    uint64_t tenths = bytes * 10 / (1024 * 1024);
    std::string line = "\rvexdb: " + std::to_string(rows) + " rows, " +
                       std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
    if (total_ > 0) line += ", " + std::to_string(bytes * 100 / total_) + "%";
    // Erases what a longer earlier line left behind.
    put(line + "\x1b[K");
    shown_ = true;
}

void progress::clear() {
    if (!shown_) return;
    put("\r\x1b[K");
    shown_ = false;
}
