#include "text_codec.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace {
iconv_t handle(void* cd) {
    return static_cast<iconv_t>(cd);
}
} // namespace

std::optional<text_codec> text_codec::open(const std::string& to, const std::string& from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    text_codec codec(static_cast<void*>(cd));
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    std::string out;
    codec.ascii_same_ = codec.convert(ascii, out) == std::string::npos && out == ascii;
    return codec;
}

text_codec& text_codec::operator=(text_codec&& o) noexcept {
    if (this != &o) {
        if (cd_) iconv_close(handle(cd_));
        cd_ = o.cd_;
        ascii_same_ = o.ascii_same_;
        o.cd_ = nullptr;
    }
    return *this;
}

text_codec::~text_codec() {
    if (cd_) iconv_close(handle(cd_));
}

size_t text_codec::convert(std::string_view in, std::string& out) {
    iconv(handle(cd_), nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char chunk[4096];
    while (left > 0) {
        char* dst = chunk;
        size_t room = sizeof chunk;
        size_t r = iconv(handle(cd_), &src, &left, &dst, &room);
        out.append(chunk, static_cast<size_t>(dst - chunk));
        if (r == static_cast<size_t>(-1) && errno != E2BIG)
            return static_cast<size_t>(src - in.data());
    }
    // Shift states end where the text ends.
    char* dst = chunk;
    size_t room = sizeof chunk;
    iconv(handle(cd_), nullptr, nullptr, &dst, &room);
    out.append(chunk, static_cast<size_t>(dst - chunk));
    return std::string::npos;
}

bool is_ascii(std::string_view s) {
    // Eight bytes at a time: text is mostly long runs of plain letters.
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        any |= w;
    }
    for (; i < s.size(); ++i)
        any |= static_cast<unsigned char>(s[i]);
    return (any & 0x8080808080808080ull) == 0;
}

size_t utf8_invalid_at(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || c > 0xF4 || c < 0xC2 || i + len > s.size()) return i;
        char32_t cp = c & (0x3F >> (len - 1));
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (d & 0x3F);
        }
        bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::string::npos;
}

char32_t utf8_decode(std::string_view s, size_t at, size_t& len) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len && at + k < s.size(); ++k)
        cp = (cp << 6) | (s[at + k] & 0x3F);
    return cp;
}

std::string code_point_name(char32_t c) {
    const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = 20; shift >= 0; shift -= 4)
        if (shift < 16 || (c >> shift) != 0) hex += digits[(c >> shift) & 0xF];
    return "U+" + hex;
}
