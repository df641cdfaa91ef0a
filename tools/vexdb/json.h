// JSON text pieces.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The most bytes a JSON string of n bytes of text takes, quotes included.
constexpr size_t json_string_room(size_t n) {
    return 6 * n + 2;
}
// True when byte c stands for itself inside a JSON string.
constexpr bool json_plain(unsigned char c) {
    return c >= 0x20 && c != '"' && c != '\\';
}
// s as a JSON string, quotes included, written at at (room for
// json_string_room(s.size()) bytes); returns the place just past it.
char* put_json_string_at(char* at, std::string_view s);
// s as a JSON string, quotes included, appended to out.
void append_json_string(std::string& out, std::string_view s);
