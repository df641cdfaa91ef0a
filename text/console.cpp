// Console output straight to descriptors 1 and 2, one host write per piece,
// and console input from descriptor 0.
#include "text/console.h"

#include <csignal>
#include <iterator>

#include "charset/cp850_utf8.h"
#include "host/host.h"
#include "runtime/chartab.h"
#include "runtime/exit.h"

namespace {

constexpr int OUT_FD = 1;
constexpr int ERR_FD = 2;
constexpr int IN_FD = 0;
constexpr uint16_t READ_MAX = 256;
// Room for a whole formatted line with its line end, every byte in UTF-8.
constexpr size_t UTF8_AREA = (CON_LINE_AREA + 2) * CP850_UTF8_MAX;

bool all_ascii(const char* bytes, uint16_t len) {
    for (uint16_t i = 0; i < len; ++i)
        if (static_cast<uint8_t>(bytes[i]) >= 0x80) return false;
    return true;
}

// The console speaks UTF-8: bytes of 0x80 and above go out in their UTF-8
// form, a line's worth per host write. The host's count of the last write,
// or its failure.
int32_t write_to(int fd, const char* bytes, uint16_t len) {
    if (all_ascii(bytes, len))
        return static_cast<int32_t>(host_retry([&] { return host.write(fd, bytes, len); }));
    char out[UTF8_AREA];
    int32_t result = 0;
    uint16_t i = 0;
    while (i < len) {
        size_t n = 0;
        while (i < len && n + CP850_UTF8_MAX <= sizeof out)
            n += cp850_to_utf8(static_cast<uint8_t>(bytes[i++]), out + n);
        result = static_cast<int32_t>(host_retry([&] { return host.write(fd, out, n); }));
        if (result < 0) break;
    }
    return result;
}

// One byte of standard input; 13 at end of input or on failure, so that
// line input ends instead of waiting for a key that never comes.
uint8_t read_byte(uint8_t erase) {
    unsigned char c = 0;
    if (host_retry([&] { return host.read(IN_FD, &c, 1); }) != 1) return 13;
    return erase != 0 && c == erase ? 8 : c;
}

// The terminal as it was before keys were read raw; a signal that ends the
// program while they are puts it back first.
struct termios cooked;
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction before[std::size(ending_signals)];
int raw_depth = 0;

void restore_and_resend(int sig) {
    host.tcsetattr(IN_FD, TCSANOW, &cooked);
    for (size_t i = 0; i < std::size(ending_signals); ++i)
        if (ending_signals[i] == sig) host.sigaction(sig, &before[i], nullptr);
    // Delivered once this handler returns, with the disposition it had.
    host.raise(sig);
}

void arm_signals() {
    struct sigaction restore {};
    restore.sa_handler = restore_and_resend;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(ending_signals); ++i) {
        host.sigaction(ending_signals[i], nullptr, &before[i]);
        // A signal the program ignores cannot end it.
        if (before[i].sa_handler != SIG_IGN) host.sigaction(ending_signals[i], &restore, nullptr);
    }
}

void disarm_signals() {
    for (size_t i = 0; i < std::size(ending_signals); ++i)
        if (before[i].sa_handler != SIG_IGN) host.sigaction(ending_signals[i], &before[i], nullptr);
}

// Keys one at a time, without echo, for as long as the outermost one lives:
// no line editing, and Enter arrives as CR. Standard input that is no
// terminal is read as it is.
class raw_keys {
  public:
    raw_keys() {
        if (raw_depth > 0) {
            ++raw_depth;
            return;
        }
        if (!host.isatty(IN_FD) || host.tcgetattr(IN_FD, &cooked) != 0) return;
        struct termios raw = cooked;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_iflag &= ~ICRNL;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        arm_signals();
        host.tcsetattr(IN_FD, TCSANOW, &raw);
        raw_depth = 1;
    }
    ~raw_keys() {
        if (raw_depth == 0 || --raw_depth > 0) return;
        host.tcsetattr(IN_FD, TCSANOW, &cooked);
        disarm_signals();
    }
    raw_keys(const raw_keys&) = delete;
    raw_keys& operator=(const raw_keys&) = delete;

    // The terminal's erase key (often DEL) is the backspace of line input.
    static uint8_t erase_key() { return raw_depth > 0 ? cooked.c_cc[VERASE] : 0; }
};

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

int32_t con_write(const char* bytes, uint16_t len) {
    return write_to(OUT_FD, bytes, len);
}

int32_t con_write_error(const char* bytes, uint16_t len) {
    return write_to(ERR_FD, bytes, len);
}

int32_t con_write_line(const char* s) {
    uint16_t len = 0;
    while (len < CON_LINE_AREA && s[len] != 0)
        ++len;
    con_write(s, len);
    return con_write("\r\n", 2);
}

int32_t con_put_char(char c) {
    return con_write(&c, 1);
}

int16_t con_read_line(char* buf, uint16_t size) {
    if (size == 0) return 1;
    buf[0] = 0;
    if (size == 1) return 1; // no room for a byte and its terminator
    const uint16_t room = size - 1 < READ_MAX ? size - 1 : READ_MAX;
    const ssize_t got = host_retry([&] { return host.read(IN_FD, buf, room); });
    if (got < 0) lib_panic(PANIC_STDIN_READ);
    if (got == 0) return 1;
    buf[got] = 0;
    // A line ends in LF on this host, in CR LF where it came from DOS.
    ssize_t end = got;
    if (buf[end - 1] == '\n') {
        --end;
        if (end > 0 && buf[end - 1] == '\r') --end;
    }
    buf[end] = 0;
    return 0;
}

uint8_t con_read_key() {
    raw_keys raw;
    return read_byte(raw_keys::erase_key());
}

uint16_t con_input_line(const char* prompt, char* buf, uint16_t max) {
    print_text("%s", prompt);
    raw_keys raw; // raw between keys too, so that typing ahead is not echoed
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
