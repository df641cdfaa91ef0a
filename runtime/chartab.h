// Code page 850 character tables: class, upper case and fold.
#pragma once
#include <array>
#include <cstdint>

enum : uint8_t {
    CLS_UPPER = 0x01,   // capital letter
    CLS_LOWER = 0x02,   // small letter
    CLS_DIGIT = 0x04,   // decimal digit
    CLS_SPACE = 0x08,   // white space
    CLS_PUNCT = 0x10,   // punctuation and other visible symbols
    CLS_CONTROL = 0x20, // control character
    CLS_HEX = 0x40,     // hexadecimal digit
    CLS_BLANK = 0x80,   // the blank and the no-break space
};
constexpr uint8_t CLS_LETTER = CLS_UPPER | CLS_LOWER;
// Letters, digits, punctuation and blank: what names and line input accept.
constexpr uint8_t CLS_PRINTABLE = 0x97;

extern const std::array<uint8_t, 256> char_class; // class bits of each byte
extern const std::array<uint8_t, 256> char_upper; // upper-case form, accents kept
extern const std::array<uint8_t, 256> char_fold;  // upper case, most accents dropped

inline uint8_t class_of(char c) {
    return char_class[static_cast<uint8_t>(c)];
}
inline char upper_of(char c) {
    return static_cast<char>(char_upper[static_cast<uint8_t>(c)]);
}
inline char fold_of(char c) {
    return static_cast<char>(char_fold[static_cast<uint8_t>(c)]);
}
