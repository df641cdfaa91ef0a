#include "shown_text.h"

#include <cstdint>

namespace {

// The UTF-8 sequence that starts s[at]: its length when it is whole and
// valid (ok), else the length of its maximal part, at least 1.
size_t sequence_at(std::string_view s, size_t at, bool& ok) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t c = byte(at);
    ok = c < 0x80;
    if (ok) return 1;
    size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (length == 0) return 1;
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    uint8_t low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    uint8_t high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    for (size_t k = 1; k < length; ++k) {
        if (at + k >= s.size()) return k;
        uint8_t d = byte(at + k);
        if (d < (k == 1 ? low : 0x80) || d > (k == 1 ? high : 0xBF)) return k;
    }
    ok = true;
    return length;
}

void append_hex(std::string& out, uint8_t c) {
    const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

} // namespace

std::string utf8_replaced(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        bool ok;
        size_t n = sequence_at(s, at, ok);
        if (ok)
            out.append(s, at, n);
        else
            out += "\xEF\xBF\xBD";
        at += n;
    }
    return out;
}

std::string terminal_safe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        bool ok;
        size_t n = sequence_at(s, at, ok);
        auto c = static_cast<uint8_t>(s[at]);
        bool control =
            c < 0x20 || c == 0x7F || (ok && c == 0xC2 && static_cast<uint8_t>(s[at + 1]) < 0xA0);
        if (ok && !control)
            out.append(s, at, n);
        else
            for (size_t k = 0; k < n; ++k)
                append_hex(out, static_cast<uint8_t>(s[at + k]));
        at += n;
    }
    return out;
}
