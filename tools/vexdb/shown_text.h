// Text that names things for people and for UTF-8 formats: file names
// and labels that may hold any byte, made safe to print and to store.
#pragma once
#include <string>
#include <string_view>

// s with every stretch that is not UTF-8 replaced by U+FFFD, one for each
// maximal part of a sequence, as Python's errors='replace' does it.
std::string utf8_replaced(std::string_view s);

// s for a terminal: every byte of a control character (C0, DEL, C1) and
// every byte that is not UTF-8 shown as \xHH.
std::string terminal_safe(std::string_view s);
