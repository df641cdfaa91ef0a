// String and buffer helpers. Strings are zero-terminated code page 850
// bytes; buffers are an address and a 16-bit length. Searches that find
// nothing give -1. Copies return the address just past what they wrote.
// Every string copy takes the size of its destination and cuts what does
// not fit, so nothing is ever written past the destination.
#pragma once
#include <cstdint>
#include <initializer_list>

uint16_t str_length(const char* s);
// Copies forward a byte at a time (so a string may move towards the start
// of its own buffer); at most size-1 bytes and the terminator. Returns the
// address of the terminator written. size 0 writes nothing, returns dst.
char* str_copy(char* dst, uint16_t size, const char* src);
// Appends src to the string in dst (size is the whole of dst).
char* str_append(char* dst, uint16_t size, const char* src);
// Copies each string in turn into one string; empty list writes nothing.
char* str_concat_list(char* dst, uint16_t size, std::initializer_list<const char*> parts);
int16_t str_compare(const char* a, const char* b);
int16_t str_compare_fold(const char* a, const char* b);
int16_t str_find_char(const char* s, uint8_t c);      // the terminator is never found
int16_t str_find_last_char(const char* s, uint8_t c); // the terminator is never found
void str_fold(char* s);                               // every byte through the fold table
const char* skip_space(const char* s);                // first non-white byte (or terminator)
const char* skip_word(const char* s);                 // first white byte (or terminator)
char* skip_space(char* s);
char* skip_word(char* s);

char* buf_copy(void* dst, const void* src, uint16_t len); // overlap-safe; returns dst+len
char* buf_fill(void* dst, uint16_t len, uint16_t value);  // low byte of value; returns dst+len
int16_t buf_find_byte(const void* buf, uint16_t len, uint8_t c);
int16_t buf_compare(const void* a, uint16_t alen, const void* b, uint16_t blen);
int16_t buf_compare_fold(const void* a, uint16_t alen, const void* b, uint16_t blen);
