// Expected database bytes, built by hand from the file layout so that the
// tests do not lean on the code under test.
#pragma once
#include <string>
#include <vector>

// "VEXDatabaseFile", NUL, 0F 10, 16 00, 0F 10, 20 20, 32 times 03.
inline std::string header_block() {
    std::string h("VEXDatabaseFile\0", 16);
    h += std::string("\x0F\x10\x16\x00\x0F\x10\x20\x20", 8);
    h += std::string(32, '\x03');
    return h;
}

inline std::string word(int type, size_t length) {
    unsigned w = (static_cast<unsigned>(type) << 12) | static_cast<unsigned>(length);
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

inline std::string record(int type, const std::string& data) { return word(type, data.size()) + data; }

// A field as pieces: 255 bytes, then pieces of 0x14 and up to 254 bytes.
inline std::string field(const std::string& text) {
    std::string out;
    size_t at = 0;
    size_t first = text.size() < 255 ? text.size() : 255;
    out += static_cast<char>(first);
    out += text.substr(0, first);
    at = first;
    while (at < text.size()) {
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
    for (const auto& f : fields) data += field(f);
    return record(1, data);
}

inline std::string labels_record(const std::vector<std::string>& labels) {
    std::string body;
    for (const auto& l : labels) body += static_cast<char>(l.size()) + l;
    return record(3, record(4, body));
}

// Empty when equal; else where the bytes part and a little of each side,
// so that a failing comparison of long files stays readable.
inline std::string difference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    auto around = [&](const std::string& s) {
        size_t from = at < 8 ? 0 : at - 8;
        std::string h;
        for (size_t i = from; i < s.size() && i < from + 24; ++i) {
            static const char digits[] = "0123456789ABCDEF";
            h += digits[static_cast<unsigned char>(s[i]) >> 4];
            h += digits[static_cast<unsigned char>(s[i]) & 15];
            h += ' ';
        }
        return h;
    };
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
           std::to_string(at) + "\n got: " + around(got) + "\nwant: " + around(want);
}

inline std::string failure(const std::string& step) {
    return "\r\n" + step + " failed\r\nProgram terminated abnormally\r\n";
}
inline std::string failure(const std::string& step, const std::string& text) {
    return "\r\n" + step + " failed - " + text + "\r\nProgram terminated abnormally\r\n";
}
