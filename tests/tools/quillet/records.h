// Expected database bytes, built by hand from the file layout so that the
// tests do not lean on the code under test.
#pragma once
#include <string>
#include <vector>

#include "support/expected.h"

// Empty when equal; else where the bytes part and a little of each side,
// so that a failing comparison of long files stays readable.
inline std::string difference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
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
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(at) + "\n got: " + around(got) +
           "\nwant: " + around(want);
}
