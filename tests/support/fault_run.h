// Running the fault variants of the two programs, and the bytes they are
// expected to print and write, built by hand from the file layout.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/expected.h"

namespace faults {

// Runs TEST_BIN_DIR/<tool>_faults with args in dir under the given plan
// (traced: every counted call listed on standard error). A run that hangs
// is ended by the alarm (status 128 + SIGALRM).
inline child_result run_faulty(const std::string& tool, const temp_dir& dir,
                               const std::string& plan, const std::vector<std::string>& args,
                               bool traced = false) {
    const std::string program = std::string(TEST_BIN_DIR) + "/" + tool + "_faults";
    return run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        if (plan.empty())
            unsetenv("FAULT_PLAN");
        else
            setenv("FAULT_PLAN", plan.c_str(), 1);
        if (traced)
            setenv("FAULT_TRACE", "1", 1);
        else
            unsetenv("FAULT_TRACE");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        alarm(20);
        execv(program.c_str(), argv.data());
        _exit(127);
    });
}

// Whether the planned fault was reached in that run.
inline bool fault_fired(const child_result& r) {
    return r.err.find("fault: ") != std::string::npos;
}

// A sanitizer or a crash leaves its mark on standard error.
inline bool sanitizer_report(const child_result& r) {
    return r.err.find("Sanitizer") != std::string::npos ||
           r.err.find("runtime error") != std::string::npos;
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> file_bytes(const temp_dir& dir, const std::string& name) {
    if (!file_exists(dir.file(name))) return std::nullopt;
    return read_file(dir.file(name));
}

inline bool is_prefix(const std::string& part, const std::string& whole) {
    return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

inline bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The failures the sweeps plan: each kind is made to strike the first call
// of its kind, then the second, and so on.
inline const char* const sweep_kinds[] = {
    "open:EACCES", "create:ENOSPC", "read:EIO",  "read:short",    "write:ENOSPC", "write:short",
    "write:EIO",   "close:EIO",     "lseek:EIO", "fstat:EIO",     "stat:EIO",     "stat:EACCES",
    "opendir:EIO", "readdir:EIO",   "fsync:EIO", "ftruncate:EIO",
};

// Calls run_one with every plan of the sweep, kind by kind, until run_one
// says the conversion no longer reaches a call of that number.
inline void sweep_plans(const std::function<bool(const std::string& plan)>& run_one) {
    for (const char* kind : sweep_kinds) {
        std::string k = kind;
        std::string op = k.substr(0, k.find(':'));
        std::string what = k.substr(k.find(':') + 1);
        for (int n = 1; n <= 60; ++n)
            if (!run_one(op + ":" + std::to_string(n) + ":" + what)) break;
    }
}

// A run that ended abnormally: status 3, the sign-on first, and at the end
// either a failure line or one of the host panics.
inline bool ended_with_failure(const child_result& r, const std::string& sign_on_line) {
    bool failed = ends_with(r.out, "\r\nProgram terminated abnormally\r\n") &&
                  r.out.find(" failed") != std::string::npos;
    bool panicked = ends_with(r.out, panic_line(0x20, 0x001)) ||
                    ends_with(r.out, panic_line(0x20, 0x002)) ||
                    ends_with(r.out, panic_line(0x20, 0x020));
    return r.status == 3 && r.out.rfind(sign_on_line, 0) == 0 && (failed || panicked);
}

} // namespace faults
