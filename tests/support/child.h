// Runs a piece of code or a program in a child process and collects what
// it wrote to standard output and standard error and how it ended.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct child_result {
    int status = -1; // exit status, or 128 + signal number
    std::string out; // standard output, byte for byte
    std::string err; // standard error
};

// fn runs in a forked child; returning from it exits with status 0.
child_result run_in_child(const std::function<void()>& fn, const std::string& input = "");
// Runs program with args in directory cwd (argv[0] is the program path).
child_result run_program(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input = "");

// A fresh temporary directory, removed with everything in it at the end.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Writes text to standard output at once, past every buffer and the host
// table: what a child tells its parent.
void child_say(const std::string& text);

std::string read_file(const std::string& path); // whole file, empty if missing
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::string hex(const std::string& bytes); // "05 10 02 61 62" for failure messages
