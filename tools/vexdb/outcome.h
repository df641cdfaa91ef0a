// Errors as values: a problem names the file, the line (or record) and
// what is wrong; an outcome is either nothing (success) or a problem.
// Summaries of work done and counts in words are worded here too.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct problem {
    std::string file;  // as the user named it; empty when no file is concerned
    uint64_t line = 0; // physical line of a text file or record number; 0: none
    std::string what;
};
using outcome = std::optional<problem>; // nullopt: success

inline problem fail(std::string file, uint64_t line, std::string what) {
    return problem{std::move(file), line, std::move(what)};
}
inline problem fail(std::string file, std::string what) {
    return problem{std::move(file), 0, std::move(what)};
}

// "vexdb: FILE:LINE: what" on standard error.
void report(const problem& p);
// "vexdb: FILE: what" on standard error: a summary of work done, worded as
// a failure is but not one.
void tell(const std::string& file, const std::string& what);
// "1 ONE", "N MANY": a count in words.
inline std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
// The text of errno's current meaning.
std::string os_error();
