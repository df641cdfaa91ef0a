// A fresh drive C: in a temporary folder for each test, the host table put
// back afterwards, and helpers that make one host entry fail.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "host/host.h"
#include "localfs/dos.h"
#include "runtime/errors.h"
#include "support/child.h"

// The errno the failing host entries below report.
inline int& injected_errno() {
    static int e;
    return e;
}

struct dos_test : ::testing::Test {
    temp_dir dir;
    host_table saved = host;

    void SetUp() override {
        dos_set_drive_c_root(dir.path.c_str());
        dos_set_critical_handler(nullptr);
        dos_set_version_major(5);
        last_host_error = 0;
    }
    void TearDown() override {
        host = saved;
        dos_set_drive_c_root(nullptr);
        dos_set_critical_handler(nullptr);
        dos_set_version_major(5);
    }

    std::string at(const std::string& name) const { return dir.file(name); }
    void make_dir(const std::string& name) const { ASSERT_EQ(mkdir(at(name).c_str(), 0777), 0); }
    mode_t mode_of(const std::string& name) const {
        struct stat st {};
        stat(at(name).c_str(), &st);
        return st.st_mode & 07777;
    }

    // Opens name with access, reads it whole and closes it; "" and the
    // DOS error number in *error when it cannot be opened.
    std::string read_dos(const char* name, uint16_t* error = nullptr) {
        uint16_t h = 0;
        uint16_t e = dos_open(name, DOS_ACCESS_READ, DOS_SHARE_COMPAT, &h);
        if (error) *error = e;
        if (e) return "";
        std::string out;
        char buf[256];
        uint16_t got = 0;
        while (dos_read(h, buf, sizeof buf, &got) == 0 && got > 0)
            out.append(buf, got);
        dos_close(h);
        return out;
    }
};

inline void fail_open() {
    host.open = [](const char*, int, mode_t) -> int {
        errno = injected_errno();
        return -1;
    };
}
inline void fail_read() {
    host.read = [](int, void*, size_t) -> ssize_t {
        errno = injected_errno();
        return -1;
    };
}
inline void fail_write() {
    host.write = [](int, const void*, size_t) -> ssize_t {
        errno = injected_errno();
        return -1;
    };
}

// The calls that interrupted_once made fail.
inline int& interrupted_calls() {
    static int n;
    return n;
}
// A host entry whose first call fails with EINTR, as when a signal that
// the program handles arrives before the call did anything; every later
// call goes to real.
template <class R, class... A> auto interrupted_once(R (*real)(A...)) -> R (*)(A...) {
    static R (*next)(A...);
    static bool failed;
    next = real;
    failed = false;
    return [](A... a) -> R {
        if (failed) return next(a...);
        failed = true;
        ++interrupted_calls();
        errno = EINTR;
        return R(-1);
    };
}
