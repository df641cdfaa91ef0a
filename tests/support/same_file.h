// Runs a program on a folder where two of its files are one host file and
// checks that it refuses before touching anything: the failure line, status
// 3, and every entry of the folder as it was (nothing created either).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/expected.h"

// Every entry below dir by its relative name: a file's bytes, a link's
// target, a folder's mark.
inline std::map<std::string, std::string> folder_contents(const std::string& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(e.path(), dir).string();
        if (e.is_symlink())
            entries[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            entries[name] = "<folder>";
        else
            entries[name] = read_file(e.path().string());
    }
    return entries;
}

// dir as a DOS name through Z:, the host's root, folded as the command
// line folds it: /tmp/qstestAb12 -> Z:\TMP\QSTESTAB12.
inline std::string z_drive_name(const std::string& dir) {
    std::string name = "Z:";
    for (char c : dir)
        name += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

struct same_file_case {
    const char* name;
    std::vector<std::string> args; // "@" stands for the folder through Z:
    std::string converting;        // the names the "Converting" line shows; "@" as in args
    std::string step;              // "Creating output file" or "Creating label file"
};

// Each case runs in a fresh folder that fill sets up.
inline void expect_refused(const std::string& program, const std::string& tool,
                           const std::function<void(const temp_dir&)>& fill,
                           const std::vector<same_file_case>& cases) {
    auto with_folder = [](std::string s, const std::string& z) {
        for (size_t at; (at = s.find('@')) != std::string::npos;)
            s.replace(at, 1, z);
        return s;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir tmp;
        fill(tmp);
        const std::string z = z_drive_name(tmp.path);
        std::vector<std::string> args;
        for (const auto& a : c.args)
            args.push_back(with_folder(a, z));
        const auto before = folder_contents(tmp.path);
        child_result r = run_program(program, args, tmp.path);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, sign_on(tool) + "Converting " + with_folder(c.converting, z) + "\r\n" +
                             failure(c.step, "In use"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(folder_contents(tmp.path), before);
    }
}
