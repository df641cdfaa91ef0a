// Database files built byte by byte for the spoolet tests, and the lines
// the program prints around a conversion.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/child.h"

namespace fx {

// The 56 bytes every database file starts with.
inline std::string header_block() {
    std::string h("VEXDatabaseFile", 15);
    h += '\0';
    h += std::string("\x0F\x10\x16\x00\x0F\x10\x20\x20", 8);
    h.append(32, '\x03');
    return h;
}

// Record header word, low byte first.
inline std::string word(unsigned type, unsigned length) {
    std::string w;
    w += static_cast<char>(length & 0xFF);
    w += static_cast<char>((type << 4) | ((length >> 8) & 0x0F));
    return w;
}
inline std::string record(unsigned type, const std::string& data) {
    return word(type, static_cast<unsigned>(data.size())) + data;
}
// One field piece: length byte and bytes (at most 255).
inline std::string piece(const std::string& bytes) {
    return static_cast<char>(bytes.size()) + bytes;
}
// A data record of one piece per field.
inline std::string data_record(const std::vector<std::string>& fields) {
    std::string d;
    for (const auto& f : fields) d += piece(f);
    return record(1, d);
}
// A descriptive record holding one labels sub-record.
inline std::string labels_record(const std::vector<std::string>& labels) {
    std::string d;
    for (const auto& l : labels) d += piece(l);
    return record(3, record(4, d));
}

inline std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

inline const std::string sign_on = "spoolet V1.00F (14 Mar 94) database conversion utility\r\n";

inline std::string converting(const std::string& in, const std::string& out) {
    return "Converting " + in + " to " + out + "\r\n";
}
inline std::string converted(unsigned n) {
    return "Converted " + std::to_string(n) + " records O.K.\r\n";
}
inline std::string failure(const std::string& step) {
    return "\r\n" + step + " failed\r\nProgram terminated abnormally\r\n";
}
inline std::string failure(const std::string& step, const std::string& reason) {
    return "\r\n" + step + " failed - " + reason + "\r\nProgram terminated abnormally\r\n";
}

inline std::string lines(std::initializer_list<std::string> list) {
    std::string s;
    for (const auto& l : list) s += l + "\r\n";
    return s;
}

inline child_result spoolet(const temp_dir& dir, const std::vector<std::string>& args) {
    return run_program(BIN_DIR "/spoolet", args, dir.path);
}
inline child_result quillet(const temp_dir& dir, const std::vector<std::string>& args) {
    return run_program(BIN_DIR "/quillet", args, dir.path);
}

} // namespace fx
