// The encoding of a text, told from its first bytes: a byte-order mark,
// valid UTF-8, the zero bytes of UTF-16, else libuchardet's guess (taken
// as WINDOWS-1252 when the text reads the same in that).
#pragma once
#include <string>
#include <string_view>

// The name iconv knows the sample's encoding by; empty when nothing can
// tell. whole: the sample is the whole text, not its beginning (which
// may end inside a character).
std::string guess_charset(std::string_view sample, bool whole);

// For a name that means UTF-16 without saying the byte order: UTF-16 when
// the sample starts with a byte-order mark, else UTF-16LE or UTF-16BE
// after where its zero bytes fall. Other names are returned as they are.
std::string utf16_with_order(const std::string& name, std::string_view sample);

// An encoding's name in upper case without '-' and '_', so that "utf-16",
// "UTF16" and "utf_16" compare alike.
std::string encoding_key(const std::string& name);

// True when the text is valid UTF-8; when not whole, a character cut at
// its end counts as valid.
bool utf8_valid_start(std::string_view sample, bool whole);
