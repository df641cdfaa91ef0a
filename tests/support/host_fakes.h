// Test doubles for the host table: a guard that puts the table back, a
// recorder of writes and a scripted standard input.
#pragma once
#include <string>
#include <vector>

#include "host/host.h"

// Restores the whole host table when the test ends.
struct host_guard {
    host_table saved = host;
    ~host_guard() { host = saved; }
};

struct recorded_write {
    int fd;
    std::string bytes;
    bool operator==(const recorded_write&) const = default;
};

// Every host write lands here instead of on a descriptor.
inline std::vector<recorded_write>& written() {
    static std::vector<recorded_write> list;
    return list;
}

inline void record_writes() {
    written().clear();
    host.write = [](int fd, const void* buf, size_t n) -> ssize_t {
        written().push_back({fd, std::string(static_cast<const char*>(buf), n)});
        return static_cast<ssize_t>(n);
    };
}

// Standard input as a list of chunks, one per host read (cut to the size
// asked); -1 in the list of failures makes that read fail.
struct scripted_input {
    std::vector<std::string> chunks;
    size_t next = 0;
    std::vector<size_t> asked; // the size of every read
    int fail_at = -1;          // index of the read that fails
};

inline scripted_input& input() {
    static scripted_input in;
    return in;
}

inline void script_input(std::vector<std::string> chunks, int fail_at = -1) {
    input() = scripted_input{};
    input().chunks = std::move(chunks);
    input().fail_at = fail_at;
    host.read = [](int fd, void* buf, size_t n) -> ssize_t {
        if (fd != 0) return -1;
        scripted_input& in = input();
        in.asked.push_back(n);
        if (static_cast<int>(in.asked.size()) - 1 == in.fail_at) return -1;
        if (in.next >= in.chunks.size()) return 0;
        std::string& c = in.chunks[in.next];
        size_t take = c.size() < n ? c.size() : n;
        c.copy(static_cast<char*>(buf), take);
        c.erase(0, take);
        if (c.empty()) ++in.next;
        return static_cast<ssize_t>(take);
    };
    host.isatty = [](int) { return 0; };
}
