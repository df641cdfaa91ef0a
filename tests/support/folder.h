// The host names in a test folder, and a table of runs that check them:
// for the end-to-end tests of how DOS names meet host names.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child.h"

// Every entry of the folder but . and .., sorted byte by byte.
inline std::vector<std::string> folder_entries(const temp_dir& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

using host_files = std::vector<std::pair<std::string, std::string>>;

// One run of a program in a fresh folder: the files before (host name and
// bytes), the arguments, and what must show afterwards.
struct folder_run {
    const char* name;
    host_files given;
    std::vector<std::string> args;
    int status;
    std::optional<std::string> out;  // after the sign-on line, when its bytes are fixed
    std::string out_ends;            // the end of standard output
    host_files expected;             // files and bytes afterwards
    std::vector<std::string> folder; // every host name afterwards
};
inline void PrintTo(const folder_run& r, std::ostream* os) {
    *os << r.name;
}

inline void check_folder_run(const std::string& program, const std::string& sign_on,
                             const folder_run& c) {
    temp_dir dir;
    for (const auto& [name, bytes] : c.given)
        write_file(dir.file(name), bytes);
    child_result r = run_program(program, c.args, dir.path);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.out) {
        EXPECT_EQ(r.out, sign_on + *c.out);
    }
    EXPECT_TRUE(r.out.ends_with(c.out_ends)) << r.out;
    for (const auto& [name, bytes] : c.expected)
        EXPECT_EQ(hex(read_file(dir.file(name))), hex(bytes)) << name;
    EXPECT_EQ(folder_entries(dir), c.folder);
}
