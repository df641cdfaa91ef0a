// Database files built byte by byte for the spoolet tests, and the lines
// the program prints around a conversion.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/expected.h"

namespace fx {

inline std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

inline const std::string spoolet_sign_on = sign_on("spoolet");

inline std::string lines(std::initializer_list<std::string> list) {
    std::string s;
    for (const auto& l : list)
        s += l + "\r\n";
    return s;
}

inline child_result spoolet(const temp_dir& dir, const std::vector<std::string>& args) {
    return run_program(BIN_DIR "/spoolet", args, dir.path);
}
inline child_result quillet(const temp_dir& dir, const std::vector<std::string>& args) {
    return run_program(BIN_DIR "/quillet", args, dir.path);
}

} // namespace fx
