// Errors as values: a problem names the file, the line (or record) and
// what is wrong; an outcome is either nothing (success) or a problem.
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
// The text of errno's current meaning.
std::string os_error();
