// String and buffer helpers. Everything is byte at a time on purpose: the
// copy directions are part of the contract (see str.h), and the library
// never leans on the host's C library for text.
#include "runtime/str.h"

#include "runtime/chartab.h"

namespace {

inline uint8_t byte_at(const void* p, uint16_t i) {
    return static_cast<const uint8_t*>(p)[i];
}

} // namespace

uint16_t str_length(const char* s) {
    uint16_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

char* str_copy(char* dst, uint16_t size, const char* src) {
    if (size == 0) return dst;
    uint16_t i = 0;
    // Forward, so a string can slide down over its own start.
    while (i < size - 1 && src[i] != 0) {
        dst[i] = src[i];
        ++i;
    }
    dst[i] = 0;
    return dst + i;
}

char* str_append(char* dst, uint16_t size, const char* src) {
    if (size == 0) return dst;
    uint16_t end = 0;
    while (end < size && dst[end] != 0)
        ++end;
    if (end == size) {
        // No terminator inside the destination: end it at its last byte.
        dst[size - 1] = 0;
        return dst + size - 1;
    }
    return str_copy(dst + end, static_cast<uint16_t>(size - end), src);
}

char* str_concat_list(char* dst, uint16_t size, std::initializer_list<const char*> parts) {
    char* p = dst;
    for (const char* part : parts) {
        if (part == nullptr) break; // a null pointer also ends the list
        p = str_copy(p, static_cast<uint16_t>(size - (p - dst)), part);
    }
    return p;
}

int16_t str_compare(const char* a, const char* b) {
    for (uint16_t i = 0;; ++i) {
        int16_t d = static_cast<int16_t>(byte_at(a, i) - byte_at(b, i));
        if (d != 0) return d;
        if (a[i] == 0) return 0;
    }
}

int16_t str_compare_fold(const char* a, const char* b) {
    for (uint16_t i = 0;; ++i) {
        int16_t d = static_cast<int16_t>(char_fold[byte_at(a, i)] - char_fold[byte_at(b, i)]);
        if (d != 0) return d;
        if (a[i] == 0) return 0;
    }
}

int16_t str_find_char(const char* s, uint8_t c) {
    for (uint16_t i = 0; s[i] != 0; ++i)
        if (byte_at(s, i) == c) return static_cast<int16_t>(i);
    return -1;
}

int16_t str_find_last_char(const char* s, uint8_t c) {
    for (uint16_t i = str_length(s); i > 0; --i)
        if (byte_at(s, i - 1) == c) return static_cast<int16_t>(i - 1);
    return -1;
}

void str_fold(char* s) {
    for (; *s != 0; ++s)
        *s = fold_of(*s);
}

const char* skip_space(const char* s) {
    while (*s != 0 && (class_of(*s) & CLS_SPACE))
        ++s;
    return s;
}

const char* skip_word(const char* s) {
    while (*s != 0 && !(class_of(*s) & CLS_SPACE))
        ++s;
    return s;
}

char* skip_space(char* s) {
    return const_cast<char*>(skip_space(static_cast<const char*>(s)));
}
char* skip_word(char* s) {
    return const_cast<char*>(skip_word(static_cast<const char*>(s)));
}

char* buf_copy(void* dst, const void* src, uint16_t len) {
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    if (d < s) {
        for (uint16_t i = 0; i < len; ++i)
            d[i] = s[i];
    } else if (d > s) {
        for (uint16_t i = len; i > 0; --i)
            d[i - 1] = s[i - 1];
    }
    return d + len;
}

char* buf_fill(void* dst, uint16_t len, uint16_t value) {
    char* d = static_cast<char*>(dst);
    for (uint16_t i = 0; i < len; ++i)
        d[i] = static_cast<char>(value & 0xFF);
    return d + len;
}

int16_t buf_find_byte(const void* buf, uint16_t len, uint8_t c) {
    for (uint16_t i = 0; i < len; ++i)
        if (byte_at(buf, i) == c) return static_cast<int16_t>(i);
    return -1;
}

namespace {

// The common length is the unsigned minimum: a length above 32767 taken as
// negative would make the walk run past the shorter buffer.
template <class Map>
int16_t compare_bytes(const void* a, uint16_t alen, const void* b, uint16_t blen, Map map) {
    uint16_t n = alen < blen ? alen : blen;
    for (uint16_t i = 0; i < n; ++i) {
        int16_t d = static_cast<int16_t>(map(byte_at(a, i)) - map(byte_at(b, i)));
        if (d != 0) return d;
    }
    return static_cast<int16_t>(alen - blen);
}

} // namespace

int16_t buf_compare(const void* a, uint16_t alen, const void* b, uint16_t blen) {
    return compare_bytes(a, alen, b, blen, [](uint8_t c) { return static_cast<int>(c); });
}

int16_t buf_compare_fold(const void* a, uint16_t alen, const void* b, uint16_t blen) {
    return compare_bytes(a, alen, b, blen,
                         [](uint8_t c) { return static_cast<int>(char_fold[c]); });
}
