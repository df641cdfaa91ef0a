// The local filing system under test: the library started once per test
// program, drive C: pointed at a fresh temporary folder for every test, and
// the host table and DOS version put back after it. The start-up itself is
// a layer above this one: the fixture starts the layers it tests as
// lib_start would in the start folder (tests/startup/ checks lib_start).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "io/dev.h"
#include "io/sem.h"
#include "localfs/dos.h"
#include "localfs/loc.h"
#include "runtime/errors.h"
#include "runtime/str.h"
#include "support/child.h"

inline void start_library_once() {
    static bool started = [] {
        io_semaphore = sem_create(0);
        str_copy(fs_default_path, sizeof fs_default_path, "LOC::C:\\");
        device* const chains[] = {&local_device, nullptr};
        dev_install(chains);
        return true;
    }();
    (void)started;
}

class LocTest : public testing::Test {
  protected:
    temp_dir dir;
    host_table saved_host = host;

    void SetUp() override {
        start_library_once();
        dos_set_drive_c_root(dir.path.c_str());
    }
    void TearDown() override {
        host = saved_host;
        dos_set_version_major(5);
        EXPECT_EQ(sem_value(io_semaphore), 0) << "a request left a completion behind";
    }

    // Host path of a file below drive C:.
    std::string at(const std::string& name) const { return dir.file(name); }

    channel open_ok(const char* name, uint16_t mode) {
        channel h = nullptr;
        err_t r = io_open(&h, name, mode);
        EXPECT_EQ(r, 0) << name << " mode " << std::hex << mode;
        return r == 0 ? h : nullptr;
    }
    static err_t open_err(const char* name, uint16_t mode) {
        channel h = nullptr;
        err_t r = io_open(&h, name, mode);
        if (r == 0) io_close(h);
        return r;
    }
};

// Everything a stream channel still has to give, in reads of chunk bytes.
inline std::string read_rest(channel h, uint16_t chunk = 16384) {
    std::string all;
    std::vector<char> buf(chunk);
    for (;;) {
        err_t n = io_read(h, buf.data(), chunk);
        if (n < 0) break;
        all.append(buf.data(), static_cast<size_t>(n));
    }
    return all;
}

inline int32_t seek(channel h, uint16_t mode, int32_t offset, err_t* result = nullptr) {
    err_t r = io_seek(h, mode, &offset);
    if (result) *result = r;
    return offset;
}

inline std::string error_message(err_t code) {
    char buf[128];
    error_text(buf, sizeof buf, code);
    return buf;
}
