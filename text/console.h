// Console output (unbuffered, straight to descriptors 1 and 2, lines end
// in CR LF, bytes of 0x80 and above sent in their UTF-8 form) and console
// input. Failed writes are ignored.
#pragma once
#include "runtime/format.h"

constexpr uint16_t CON_LINE_AREA = 258; // each formatted line's area

void print_line_list(const char* fmt, fmt_args args);
int32_t print_text_list(const char* fmt, fmt_args args);
int32_t print_error_text_list(const char* fmt, fmt_args args);
int32_t print_error_line_list(const char* fmt, fmt_args args);

int32_t con_write(const char* bytes, uint16_t len);       // one write to standard output
int32_t con_write_error(const char* bytes, uint16_t len); // one write to standard error
int32_t con_write_line(const char* s); // the string (at most 258 bytes), then CR LF: two writes
int32_t con_put_char(char c);
// One line from standard input into buf (size >= 2, at most 256 bytes
// read); its line end, LF or CR LF, is cut. 0 when a line was read, 1 at
// end of input.
int16_t con_read_line(char* buf, uint16_t size);
// One key, no echo; the terminal's settings come back on return and when a
// signal ends the program meanwhile.
uint8_t con_read_key();
// Prompted input with echo and backspace; buf holds max+1 bytes.
uint16_t con_input_line(const char* prompt, char* buf, uint16_t max);

// Formats into the 258-byte area (cut there), then writes it and CR LF.
template <class... A> void print_line(const char* fmt, A... a) {
    const fmt_arg list[sizeof...(A) + 1] = {fmt_pack(a)..., fmt_arg{}};
    print_line_list(fmt, fmt_args(list, sizeof...(A)));
}
template <class... A> int32_t print_text(const char* fmt, A... a) {
    const fmt_arg list[sizeof...(A) + 1] = {fmt_pack(a)..., fmt_arg{}};
    return print_text_list(fmt, fmt_args(list, sizeof...(A)));
}
template <class... A> int32_t print_error_text(const char* fmt, A... a) {
    const fmt_arg list[sizeof...(A) + 1] = {fmt_pack(a)..., fmt_arg{}};
    return print_error_text_list(fmt, fmt_args(list, sizeof...(A)));
}
template <class... A> int32_t print_error_line(const char* fmt, A... a) {
    const fmt_arg list[sizeof...(A) + 1] = {fmt_pack(a)..., fmt_arg{}};
    return print_error_line_list(fmt, fmt_args(list, sizeof...(A)));
}
