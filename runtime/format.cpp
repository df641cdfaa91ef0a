// The formatter. One directive is parsed, its arguments are taken from the
// typed list, its text is built in a small area (or used in place for a
// string), and format_field lays it into the output without passing the end.
#include "runtime/format.h"

#include "runtime/chartab.h"
#include "runtime/numconv.h"
#include "runtime/str.h"

namespace {

// Hands out the arguments in order; a missing or wrong-kind argument spoils
// the directive but a present one is still used up, so later directives
// keep their own arguments.
struct arg_reader {
    fmt_args args;
    size_t next = 0;
    bool spoiled = false;

    const fmt_arg* take(fmt_arg::kind_t kind) {
        if (next >= args.size()) {
            spoiled = true;
            return nullptr;
        }
        const fmt_arg* a = &args[next++];
        if (a->kind != kind) {
            spoiled = true;
            return nullptr;
        }
        return a;
    }
};

struct directive_text {
    char area[NUM_TEXT_MAX];
    const char* text = area;
    uint16_t len = 0;
};

void raw_bytes(directive_text& t, uint32_t value, uint16_t count, bool low_first) {
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t shift = static_cast<uint16_t>(8 * (low_first ? i : count - 1 - i));
        t.area[i] = static_cast<char>((value >> shift) & 0xFF);
    }
    t.len = count;
}

// Builds the text of conversion conv; false when the directive produces nothing.
bool convert(char conv, arg_reader& in, directive_text& t) {
    const fmt_arg* a = nullptr;
    switch (conv) {
    case 'd':
        if ((a = in.take(fmt_arg::k16)))
            t.len = i16_to_text(t.area, static_cast<int16_t>(a->value));
        break;
    case 'u':
    case 'x':
    case 'o':
    case 'b':
        if ((a = in.take(fmt_arg::k16))) {
            uint16_t radix = conv == 'u' ? 10 : conv == 'x' ? 16 : conv == 'o' ? 8 : 2;
            t.len = u16_to_text(t.area, static_cast<uint16_t>(a->value), radix);
        }
        break;
    case 'D':
        if ((a = in.take(fmt_arg::k32)))
            t.len = i32_to_text(t.area, static_cast<int32_t>(a->value));
        break;
    case 'U':
    case 'X':
    case 'O':
    case 'B':
        if ((a = in.take(fmt_arg::k32))) {
            uint16_t radix = conv == 'U' ? 10 : conv == 'X' ? 16 : conv == 'O' ? 8 : 2;
            t.len = u32_to_text(t.area, a->value, radix);
        }
        break;
    case 'c':
        if ((a = in.take(fmt_arg::k16))) raw_bytes(t, a->value, 1, true);
        break;
    case 'C':
        if ((a = in.take(fmt_arg::k32))) raw_bytes(t, a->value, 1, true);
        break;
    case 'w':
    case 'm':
        if ((a = in.take(fmt_arg::k16))) raw_bytes(t, a->value & 0xFFFF, 2, conv == 'w');
        break;
    case 'W':
    case 'M':
        if ((a = in.take(fmt_arg::k32))) raw_bytes(t, a->value, 4, conv == 'W');
        break;
    case 's':
    case 'S':
        if ((a = in.take(fmt_arg::str)) && a->text != nullptr) {
            t.text = a->text;
            t.len = str_length(a->text);
        } else {
            in.spoiled = true;
        }
        break;
    case 'f':
    case 'F':
        break;
    case '%':
        t.area[0] = '%';
        t.len = 1;
        break;
    default:
        t.area[0] = '%';
        t.area[1] = conv;
        t.len = 2;
        break;
    }
    return !in.spoiled;
}

} // namespace

char* format_field(char* out, char* end, int16_t width, const char* text, uint16_t len,
                   uint8_t align, char pad) {
    // Any negative width means "as wide as the text".
    uint16_t w = width < 0 ? len : static_cast<uint16_t>(width);
    if (len > w) len = w;
    uint16_t spare = static_cast<uint16_t>(w - len);
    uint16_t right = align == ALIGN_LEFT ? spare : align == ALIGN_CENTRE ? spare / 2 : 0;
    uint16_t left = static_cast<uint16_t>(spare - right);
    char* p = out;
    for (uint16_t i = 0; i < left && p < end; ++i)
        *p++ = pad;
    for (uint16_t i = 0; i < len && p < end; ++i)
        *p++ = text[i];
    for (uint16_t i = 0; i < right && p < end; ++i)
        *p++ = pad;
    return p;
}

uint16_t format_list(char* out, uint16_t size, const char* fmt, fmt_args args) {
    char* const end = out + size;
    char* p = out;
    arg_reader in{args};
    if (fmt == nullptr) return 0;
    const char* f = fmt;
    // A directive that the end of the format cuts short ends the output where
    // it stands (each break below); a full output gives size.
    for (;;) {
        while (*f != 0 && *f != '%') {
            if (p == end) return size;
            *p++ = *f++;
        }
        if (*f == 0) break;
        ++f;
        in.spoiled = false;
        uint8_t align = ALIGN_RIGHT;
        bool pad_set = false;
        char pad = ' ';
        int16_t width = -1;

        if (*f == '-' || *f == '+' || *f == '=') {
            align = *f == '-' ? ALIGN_LEFT : *f == '+' ? ALIGN_RIGHT : ALIGN_CENTRE;
            ++f;
            if (*f == 0) break;
            pad = *f++;
            pad_set = true;
            if (pad == '*') {
                const fmt_arg* a = in.take(fmt_arg::k16);
                pad = a ? static_cast<char>(a->value & 0xFF) : ' ';
            }
        }
        if (class_of(*f) & CLS_DIGIT) {
            if (*f == '0' && !pad_set) {
                pad = '0';
                pad_set = true;
            }
            if (text_to_i16(&f, &width) != 0) {
                width = -1; // too large to be a width: no width at all
                while (class_of(*f) & CLS_DIGIT)
                    ++f;
            }
        }
        if (*f == '*') {
            ++f;
            const fmt_arg* a = in.take(fmt_arg::k16);
            if (a) {
                width = static_cast<int16_t>(a->value);
                if (width < 0) width = -1;
            }
        }
        if (*f == 0) break;
        char conv = *f++;
        if (fold_of(conv) == 'L') {
            if (*f == 0) break;
            conv = fold_of(*f++);
        }
        directive_text t;
        if (convert(conv, in, t)) p = format_field(p, end, width, t.text, t.len, align, pad);
    }
    return static_cast<uint16_t>(p - out);
}

uint16_t str_format_list(char* buf, uint16_t size, const char* fmt, fmt_args args) {
    if (size == 0) return 0;
    uint16_t n = format_list(buf, static_cast<uint16_t>(size - 1), fmt, args);
    buf[n] = 0;
    return n;
}
