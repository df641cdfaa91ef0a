#include "text_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "byte_scan.h"
#include "charset/cp850_utf8.h"

namespace {

iconv_t handle(void* cd) {
    return static_cast<iconv_t>(cd);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The names iconv knows code page 850 and UTF-8 by.
bool names_cp850(const std::string& name) {
    std::string n = upper(name);
    return n == "CP850" || n == "IBM850" || n == "850" || n == "CSPC850MULTILINGUAL";
}
bool names_utf8(const std::string& name) {
    std::string n = upper(name);
    return n == "UTF-8" || n == "UTF8";
}

// The UTF-8 forms of the CP850 bytes, each padded to four bytes so that
// it is copied in one go.
struct cp850_utf8_forms {
    char form[256][4] = {};
    uint8_t length[256] = {};
};
const cp850_utf8_forms cp850_forms = [] {
    cp850_utf8_forms t;
    for (unsigned c = 0; c < 256; ++c)
        t.length[c] = static_cast<uint8_t>(cp850_to_utf8(static_cast<uint8_t>(c), t.form[c]));
    return t;
}();

// The CP850 byte of every code point up to the highest the code page has
// (U+25A0); 0 where it has none above U+007F.
constexpr size_t CP850_CODE_POINTS = 0x25A1;
const std::array<uint8_t, CP850_CODE_POINTS> cp850_bytes = [] {
    std::array<uint8_t, CP850_CODE_POINTS> b{};
    for (unsigned c = 0; c < 256; ++c)
        b[cp850_code_point(static_cast<uint8_t>(c))] = static_cast<uint8_t>(c);
    return b;
}();

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// How many of the eight bytes of w (in the order they lay in memory) come
// before the first of 0x80 or above.
size_t ascii_prefix(uint64_t w) {
    uint64_t high = w & HIGH_BITS;
    if (high == 0) return 8;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(high)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(high)) / 8;
}

size_t cp850_to_utf8_text(std::string_view in, std::string& out) {
    size_t old = out.size();
    out.resize(old + in.size() * CP850_UTF8_MAX + 1);
    std::string_view field = in;
    char* end = cp850_put_utf8_run(std::span(&field, 1), out.data() + old);
    out.resize(static_cast<size_t>(end - out.data()));
    return std::string::npos;
}

size_t utf8_to_cp850_text(std::string_view in, std::string& out) {
    const std::array<uint8_t, CP850_CODE_POINTS>& bytes = cp850_bytes;
    size_t old = out.size();
    out.resize(old + in.size());
    char* at = out.data() + old;
    size_t i = 0, n = in.size();
    while (i < n) {
        // Eight bytes at a time up to the first of 0x80 or above.
        if (n - i >= 8) {
            uint64_t w;
            std::memcpy(&w, in.data() + i, 8);
            size_t plain = ascii_prefix(w);
            std::memcpy(at, &w, 8);
            at += plain;
            i += plain;
            if (plain == 8) continue;
        }
        auto c = static_cast<uint8_t>(in[i]);
        if (c < 0x80) {
            *at++ = static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = utf8_decode(in.data() + i, n - i, &cp);
        if (len == 0 || cp >= bytes.size() || bytes[cp] == 0) break;
        *at++ = static_cast<char>(bytes[cp]);
        i += len;
    }
    out.resize(static_cast<size_t>(at - out.data()));
    return i < n ? i : std::string::npos;
}

} // namespace

char* utf8_put_cp850_pieces(std::span<const std::string_view> fields, char* at) {
    if (fields.empty()) return at;
    const char* run_end = fields.back().data() + fields.back().size();
    for (std::string_view f : fields) {
        char* length = at++;
        const char* p = f.data();
        const char* end = p + f.size();
        while (p < end) {
            // Eight bytes at a time where the run holds them: those below
            // 0x80 stand for themselves. Out never passes the place its
            // bytes had, a byte on, so that the eight fit.
            if (run_end - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                size_t plain = std::min(ascii_prefix(w), static_cast<size_t>(end - p));
                std::memcpy(at, &w, 8);
                at += plain;
                p += plain;
                if (plain == 8 || p == end) continue;
            }
            auto c = static_cast<uint8_t>(*p);
            if (c < 0x80) {
                *at++ = static_cast<char>(c);
                ++p;
                continue;
            }
            // Most of the code page's characters take two bytes of UTF-8.
            uint32_t cp = 0;
            size_t len = 2;
            if (c >= 0xC2 && c <= 0xDF && end - p >= 2 &&
                (static_cast<uint8_t>(p[1]) & 0xC0) == 0x80)
                cp = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(p[1]) & 0x3Fu);
            else
                len = utf8_decode(p, static_cast<size_t>(end - p), &cp);
            if (len == 0 || cp >= cp850_bytes.size() || cp850_bytes[cp] == 0) return nullptr;
            *at++ = static_cast<char>(cp850_bytes[cp]);
            p += len;
        }
        if (at - length - 1 > 0xFF) return nullptr;
        *length = static_cast<char>(at - length - 1);
    }
    return at;
}

char* cp850_put_utf8_run(std::span<std::string_view> fields, char* at) {
    if (fields.empty()) return at;
    const char* p = fields[0].data();
    const char* end = fields.back().data() + fields.back().size();
    // The byte before the next field, and where its field starts in out.
    size_t next = 1;
    const char* gap = next < fields.size() ? fields[next].data() - 1 : end;
    char* start = at;
    auto pass_gap = [&](char* place) {
        fields[next - 1] = std::string_view(start, static_cast<size_t>(place - start));
        start = place + 1;
        ++next;
        gap = next < fields.size() ? fields[next].data() - 1 : end;
    };
    auto put_byte = [&] {
        if (p == gap) {
            *at = 0;
            pass_gap(at++);
        } else {
            auto b = static_cast<uint8_t>(*p);
            std::memcpy(at, cp850_forms.form[b], 4);
            at += cp850_forms.length[b];
        }
        ++p;
    };
    // Eight bytes at a time: those below 0x80 stand for themselves, and so
    // do the bytes between fields among them; the first of 0x80 or above
    // goes through the table.
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        size_t plain = ascii_prefix(w);
        std::memcpy(at, &w, 8);
        while (gap < p + plain) {
            at[gap - p] = 0;
            pass_gap(at + (gap - p));
        }
        at += plain;
        p += plain;
        if (plain < 8) put_byte();
    }
    while (p < end)
        put_byte();
    fields[next - 1] = std::string_view(start, static_cast<size_t>(at - start));
    return at;
}

char* cp850_put_utf8(std::string_view field, char* at) {
    const char* p = field.data();
    const char* end = p + field.size();
    // Eight bytes at a time up to the first of 0x80 or above.
    while (p < end) {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            size_t plain = ascii_prefix(w);
            std::memcpy(at, &w, 8);
            at += plain;
            p += plain;
            if (plain == 8) continue;
        }
        auto b = static_cast<uint8_t>(*p++);
        std::memcpy(at, cp850_forms.form[b], 4);
        at += cp850_forms.length[b];
    }
    return at;
}

std::optional<text_codec> text_codec::open(const std::string& to, const std::string& from) {
    if (names_utf8(to) && names_cp850(from)) {
        text_codec codec(nullptr, way::cp850_to_utf8);
        codec.ascii_same_ = true;
        return codec;
    }
    if (names_cp850(to) && names_utf8(from)) {
        text_codec codec(nullptr, way::utf8_to_cp850);
        codec.ascii_same_ = true;
        return codec;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    text_codec codec(static_cast<void*>(cd), way::iconv);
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
        way_ = o.way_;
        ascii_same_ = o.ascii_same_;
        o.cd_ = nullptr;
    }
    return *this;
}

text_codec::~text_codec() {
    if (cd_) iconv_close(handle(cd_));
}

size_t text_codec::convert(std::string_view in, std::string& out) {
    switch (way_) {
    case way::cp850_to_utf8:
        return cp850_to_utf8_text(in, out);
    case way::utf8_to_cp850:
        return utf8_to_cp850_text(in, out);
    case way::iconv:
        break;
    }
    return convert_with_iconv(in, out);
}

size_t text_codec::convert_with_iconv(std::string_view in, std::string& out) {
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
    // Sixteen bytes at a time, then eight, then one by one: text is mostly
    // long runs of plain letters.
    const char* p = s.data();
    size_t n = s.size();
    byte_block any_block = {};
    for (; n >= BYTE_BLOCK; n -= BYTE_BLOCK, p += BYTE_BLOCK) {
        byte_block v;
        std::memcpy(&v, p, BYTE_BLOCK);
        any_block |= v;
    }
    uint64_t any[2];
    std::memcpy(any, &any_block, sizeof any);
    any[0] |= any[1];
    if (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        any[0] |= w;
        n -= 8;
        p += 8;
    }
    for (; n > 0; --n)
        any[0] |= static_cast<uint8_t>(*p++);
    return (any[0] & HIGH_BITS) == 0;
}

size_t utf8_invalid_at(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        size_t len = utf8_decode(s.data() + i, s.size() - i, &cp);
        if (len == 0) return i;
        i += len;
    }
    return std::string::npos;
}

std::string code_point_name(char32_t c) {
    const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = 20; shift >= 0; shift -= 4)
        if (shift < 16 || (c >> shift) != 0) hex += digits[(c >> shift) & 0xF];
    return "U+" + hex;
}
