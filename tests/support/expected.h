// What the programs are expected to write and print, built by hand from the
// file layout and the message texts, so that the tests do not lean on the
// code under test.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// "VEXDatabaseFile", NUL, 0F 10, 16 00, 0F 10, 20 20, 32 times 03.
inline std::string header_block() {
    std::string h("VEXDatabaseFile\0", 16);
    h += std::string("\x0F\x10\x16\x00\x0F\x10\x20\x20", 8);
    h += std::string(32, '\x03');
    return h;
}

// Record header word: type in bits 15-12, length in bits 11-0, low byte first.
inline std::string word(unsigned type, size_t length) {
    unsigned w = (type << 12) | (static_cast<unsigned>(length) & 0x0FFF);
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
}
inline std::string record(unsigned type, const std::string& data) {
    return word(type, data.size()) + data;
}

// A field as pieces: 255 bytes, then pieces of 0x14 and up to 254 bytes.
inline std::string field(const std::string& text) {
    size_t first = text.size() < 255 ? text.size() : 255;
    std::string out = static_cast<char>(first) + text.substr(0, first);
    for (size_t at = first; at < text.size();) {
        size_t n = text.size() - at < 254 ? text.size() - at : 254;
        out += static_cast<char>(n + 1);
        out += '\x14';
        out += text.substr(at, n);
        at += n;
    }
    return out;
}
inline std::string data_record(const std::vector<std::string>& fields) {
    std::string data;
    for (const auto& f : fields)
        data += field(f);
    return record(1, data);
}
// A descriptive record holding one labels sub-record.
inline std::string labels_record(const std::vector<std::string>& labels) {
    std::string body;
    for (const auto& l : labels)
        body += static_cast<char>(l.size()) + l;
    return record(3, record(4, body));
}

// A whole database file: the header block, then the records.
inline std::string database_file(const std::vector<std::string>& records) {
    std::string s = header_block();
    for (const auto& r : records)
        s += r;
    return s;
}

// The lines the programs print.
inline std::string sign_on(const std::string& tool) {
    return tool + " V1.00F (14 Mar 94) database conversion utility\r\n";
}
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
inline std::string panic_line(unsigned facility, unsigned function) {
    char line[64];
    std::snprintf(line, sizeof line, "\r\n*** PANIC *** FACILITY=%02XH FUNCTION=%03XH\r\n",
                  facility, function);
    return line;
}
