// Every memory allocation of a conversion made to fail in turn: the step
// that needed it fails with "No system memory left", or the command line
// cannot be saved (panic 0x8071); never a crash, never a sanitizer report,
// and the files hold a beginning of what a whole conversion writes.
#pragma once
#include <gtest/gtest.h>

#include <set>

#include "support/fault_run.h"

namespace faults {

struct alloc_program {
    const char* tool;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::string> args;
    std::vector<std::string> outputs; // files the conversion writes
    std::set<std::string> steps;      // steps that must be seen failing
};

inline const std::string NO_MEMORY =
    " failed - No system memory left\r\nProgram terminated abnormally\r\n";

// The step named in a failure line: between the blank line and " failed".
inline std::string failed_step(const std::string& out) {
    size_t end = out.rfind(NO_MEMORY);
    size_t start = out.rfind("\r\n\r\n", end);
    if (end == std::string::npos || start == std::string::npos) return "";
    return out.substr(start + 4, end - start - 4);
}

inline void alloc_sweep(const alloc_program& p) {
    // The whole conversion, for comparison.
    temp_dir good_dir;
    for (const auto& [name, bytes] : p.inputs)
        write_file(good_dir.file(name), bytes);
    auto good = run_faulty(p.tool, good_dir, "", p.args);
    ASSERT_EQ(good.status, 0) << good.out;

    std::set<std::string> seen;
    bool reached_end = false;
    for (int n = 1; n <= 200 && !reached_end; ++n) {
        std::string plan = "alloc:" + std::to_string(n);
        SCOPED_TRACE(plan);
        temp_dir dir;
        for (const auto& [name, bytes] : p.inputs)
            write_file(dir.file(name), bytes);
        auto r = run_faulty(p.tool, dir, plan, p.args);
        EXPECT_FALSE(sanitizer_report(r)) << r.err;
        reached_end = !fault_fired(r);
        if (r.status == 0) {
            EXPECT_EQ(r.out, good.out);
        } else {
            EXPECT_EQ(r.status, 3);
            if (r.out == panic_line(0x20, 0x071)) {
                seen.insert("command line");
            } else {
                std::string step = failed_step(r.out);
                EXPECT_NE(step, "") << r.out;
                seen.insert(step);
            }
        }
        for (const auto& name : p.outputs) {
            auto bytes = file_bytes(dir, name);
            if (bytes) {
                EXPECT_TRUE(is_prefix(*bytes, read_file(good_dir.file(name))))
                    << name << ": " << hex(*bytes);
            }
        }
    }
    EXPECT_TRUE(reached_end);
    for (const auto& step : p.steps)
        EXPECT_TRUE(seen.count(step)) << step;
}

} // namespace faults
