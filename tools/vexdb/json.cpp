/*
 * Writes text as quoted JSON strings in one pass, copying plain runs whole and escaping the bytes
 * between them. The appending form grows its string to the worst case, has the other write into
 * it, then cuts it to the length used.
 */
#include "json.h"

#include <cstring>

char* put_json_string_at(char* at, std::string_view s) {
    const char hex[] = "0123456789abcdef";
    *at++ = '"';
    const char* p = s.data();
    const char* end = p + s.size();
    for (;;) {
        // A run that stands for itself is copied in one go.
        const char* run = p;
        while (p < end && json_plain(static_cast<unsigned char>(*p)))
            ++p;
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (p > run) std::memcpy(at, run, static_cast<size_t>(p - run));
        at += p - run;
        if (p == end) break;
        auto c = static_cast<unsigned char>(*p++);
        *at++ = '\\';
        switch (c) {
        case '"':
        case '\\':
            *at++ = static_cast<char>(c);
            break;
        case '\n':
            *at++ = 'n';
            break;
        case '\r':
            *at++ = 'r';
            break;
        case '\t':
            *at++ = 't';
            break;
        default:
            *at++ = 'u';
            *at++ = '0';
            *at++ = '0';
            *at++ = hex[c >> 4];
            *at++ = hex[c & 0xF];
        }
    }
    *at++ = '"';
    return at;
}

void append_json_string(std::string& out, std::string_view s) {
    size_t old = out.size();
    // For "a" and a newline this makes room for 14 bytes, of which 5 are used. s must not view
    // out, whose bytes may move here.
    out.resize(old + json_string_room(s.size()));
    char* end = put_json_string_at(out.data() + old, s);
    out.resize(static_cast<size_t>(end - out.data()));
}
