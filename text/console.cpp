// Console output straight to descriptors 1 and 2, one host write per piece,
// and console input from descriptor 0.
#include "text/console.h"

#include "localfs/host.h"
#include "runtime/chartab.h"
#include "runtime/exit.h"

namespace {

constexpr int OUT_FD = 1;
constexpr int ERR_FD = 2;
constexpr int IN_FD = 0;
constexpr uint16_t READ_MAX = 256;

int32_t write_to(int fd, const char* bytes, uint16_t len) {
    return static_cast<int32_t>(host.write(fd, bytes, len));
}

// One byte of standard input; 13 at end of input or on failure, so that
// line input ends instead of waiting for a key that never comes.
uint8_t read_byte(uint8_t erase) {
    unsigned char c = 0;
    if (host.read(IN_FD, &c, 1) != 1) return 13;
    return erase != 0 && c == erase ? 8 : c;
}

} // namespace

void print_line_list(const char* fmt, fmt_args args) {
    char area[CON_LINE_AREA + 1];
    area[format_list(area, CON_LINE_AREA, fmt, args)] = 0;
    con_write_line(area);
}

int32_t print_text_list(const char* fmt, fmt_args args) {
    char area[CON_LINE_AREA];
    return con_write(area, format_list(area, sizeof area, fmt, args));
}

int32_t print_error_text_list(const char* fmt, fmt_args args) {
    char area[CON_LINE_AREA];
    return con_write_error(area, format_list(area, sizeof area, fmt, args));
}

int32_t print_error_line_list(const char* fmt, fmt_args args) {
    char area[CON_LINE_AREA + 2];
    uint16_t len = format_list(area, CON_LINE_AREA, fmt, args);
    area[len++] = '\r';
    area[len++] = '\n';
    return con_write_error(area, len);
}

int32_t con_write(const char* bytes, uint16_t len) { return write_to(OUT_FD, bytes, len); }

int32_t con_write_error(const char* bytes, uint16_t len) { return write_to(ERR_FD, bytes, len); }

int32_t con_write_line(const char* s) {
    uint16_t len = 0;
    while (len < CON_LINE_AREA && s[len] != 0) ++len;
    con_write(s, len);
    return con_write("\r\n", 2);
}

int32_t con_put_char(char c) { return con_write(&c, 1); }

int16_t con_read_line(char* buf, uint16_t size) {
    if (size == 0) return 1;
    buf[0] = 0;
    if (size == 1) return 1; // no room for a byte and its terminator
    const uint16_t room = size - 1 < READ_MAX ? size - 1 : READ_MAX;
    const ssize_t got = host.read(IN_FD, buf, room);
    if (got < 0) lib_panic(PANIC_STDIN_READ);
    if (got == 0) return 1;
    buf[got] = 0;
    if (got >= 2 && buf[got - 2] == '\r' && buf[got - 1] == '\n') buf[got - 2] = 0;
    return 0;
}

uint8_t con_read_key() {
    struct termios saved;
    if (!host.isatty(IN_FD) || host.tcgetattr(IN_FD, &saved) != 0) return read_byte(0);
    // Raw for one key: no line editing, no echo, and Enter arrives as CR.
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_iflag &= ~ICRNL;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    host.tcsetattr(IN_FD, TCSANOW, &raw);
    // The terminal's erase key (often DEL) is the backspace of line input.
    const uint8_t key = read_byte(saved.c_cc[VERASE]);
    host.tcsetattr(IN_FD, TCSANOW, &saved);
    return key;
}

uint16_t con_input_line(const char* prompt, char* buf, uint16_t max) {
    print_text("%s", prompt);
    uint16_t count = 0;
    for (;;) {
        const uint8_t key = con_read_key();
        if (key == 13) break;
        if (key == 8) {
            if (count > 0) {
                --count;
                print_text("\b \b");
            }
        } else if (count < max && (char_class[key] & CLS_PRINTABLE) != 0) {
            buf[count++] = static_cast<char>(key);
            con_put_char(static_cast<char>(key));
        }
    }
    print_text("\r\n");
    buf[count] = 0;
    return count;
}
