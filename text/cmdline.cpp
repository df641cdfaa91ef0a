// The saved command line: one heap block holding the program path, its
// terminator, the tail's length byte and the tail itself.
#include "text/cmdline.h"

#include <cstring>

#include "charset/cp850_utf8.h"
#include "host/host.h"
#include "runtime/chartab.h"
#include "runtime/exit.h"
#include "runtime/mem.h"
#include "runtime/numconv.h"
#include "runtime/str.h"

namespace {

constexpr size_t PATH_MAX_BYTES = 4096;

char* saved = nullptr;
// A tail the length byte cannot describe: kept as length 0 and refused.
bool tail_too_long = false;

size_t path_length(const char* s) {
    size_t n = 0;
    while (n < PATH_MAX_BYTES - 1 && s[n] != 0)
        ++n;
    return n;
}

// Stands for each byte of a character that code page 850 lacks: a control
// character, so that a name holding it is refused as every invalid name is,
// and one byte per byte of the character (never fewer than two), so that an
// option that takes one character refuses it as it refused those bytes.
constexpr char NO_CP850_FORM = 0x1A;

// Length of the well-formed UTF-8 sequence at the start of s (n bytes
// left), or 0 when there is none.
size_t utf8_sequence(const char* s, size_t n) {
    uint32_t cp = 0;
    return utf8_decode(s, n, &cp);
}

bool is_utf8(const char* s, size_t n) {
    for (size_t i = 0; i < n;) {
        const size_t len = utf8_sequence(s + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// The host hands over its arguments in UTF-8; the system reads CP850. An
// argument that is not UTF-8 is taken byte for byte. Writes the argument's
// bytes to out (when out is given) and returns their number.
size_t put_argument(char* out, const char* arg) {
    const size_t n = std::strlen(arg);
    if (!is_utf8(arg, n)) {
        if (out) std::memcpy(out, arg, n);
        return n;
    }
    size_t count = 0;
    for (size_t i = 0; i < n;) {
        uint8_t c = 0;
        size_t used = utf8_to_cp850(arg + i, n - i, &c);
        if (used == 0) {
            used = utf8_sequence(arg + i, n - i);
            if (out) std::memset(out + count, NO_CP850_FORM, used);
            count += used;
            i += used;
            continue;
        }
        if (out) out[count] = static_cast<char>(c);
        ++count;
        i += used;
    }
    return count;
}

} // namespace

void cmd_capture(int argc, char** argv) {
    char path[PATH_MAX_BYTES];
    ssize_t got = host.readlink("/proc/self/exe", path, sizeof path - 1);
    size_t plen = 0;
    if (got > 0) {
        plen = static_cast<size_t>(got);
    } else if (argc > 0 && argv && argv[0]) {
        plen = path_length(argv[0]);
        std::memcpy(path, argv[0], plen);
    }
    path[plen] = 0;

    size_t tail = 0;
    for (int i = 1; i < argc; ++i)
        tail += 1 + put_argument(nullptr, argv[i]);
    tail_too_long = tail > CMD_TAIL_MAX;
    if (tail_too_long) tail = 0;

    auto* block = static_cast<char*>(mem_alloc(static_cast<uint16_t>(plen + 2 + tail)));
    if (!block) lib_panic(PANIC_COMMAND_MEMORY);
    std::memcpy(block, path, plen + 1);
    block[plen + 1] = static_cast<char>(tail);
    char* out = block + plen + 2;
    for (int i = 1; i < argc && tail != 0; ++i) {
        *out++ = ' ';
        out += put_argument(out, argv[i]);
    }
    mem_free(saved); // a second capture replaces the first
    saved = block;
}

const char* cmd_program_path() {
    return saved ? saved : "";
}

err_t cmd_fetch(char* buf, uint16_t size) {
    if (size == 0) return E_OVERFLOW;
    buf[0] = 0;
    if (!saved) return 0;
    if (tail_too_long) return E_OVERFLOW;
    const char* length = saved + str_length(saved) + 1;
    const uint16_t n = static_cast<uint8_t>(*length);
    if (n >= size) return E_OVERFLOW;
    buf_copy(buf, length + 1, n);
    buf[n] = 0;
    return 0;
}

// The option parser. Options are taken from a private working copy of the
// line, one entry at a time, and cut out of it; what is left afterwards is
// the remaining arguments. Values are written into the caller's line.
namespace {

constexpr uint16_t WORK_AREA = CMD_LINE_AREA;

bool is_space(char c) {
    return (class_of(c) & CLS_SPACE) != 0;
}

struct value_sink {
    char* out; // next free byte of the caller's line
    char* end; // one past its terminator: nothing is written from here on
};

// Stores the bytes from..to as the next value of list, with a terminator.
err_t store_value(value_sink& sink, value_list* list, const char* from, const char* to) {
    if (list->count >= list->capacity) return E_OVERFLOW;
    const size_t len = static_cast<size_t>(to - from);
    if (len + 1 > static_cast<size_t>(sink.end - sink.out)) return E_OVERFLOW;
    std::memcpy(sink.out, from, len);
    sink.out[len] = 0;
    list->values[list->count++] = sink.out;
    sink.out += len + 1;
    return 0;
}

// Cuts the bytes from..to out of the working copy; the rest moves up.
void cut(char* from, char* to, char* work) {
    str_copy(from, static_cast<uint16_t>(WORK_AREA - (from - work)), to);
}

// Reads the number of one option word: optional sign, then "0" for octal
// or "0x" for hexadecimal, then digits to the end of the word.
err_t read_number(const char* text, const char* word_end, opt_slot slot) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    uint16_t radix = 10;
    if (*text == '0') {
        radix = 8;
        ++text;
        if (fold_of(*text) == 'X') {
            radix = 16;
            ++text;
        }
    }
    const char* cursor = text;
    uint32_t magnitude = 0;
    err_t r;
    if (slot.kind == opt_slot::k16) {
        uint16_t v = 0;
        r = text_to_u16(&cursor, &v, radix);
        magnitude = v;
    } else {
        r = text_to_u32(&cursor, &magnitude, radix);
    }
    if (r == E_OVERFLOW) return E_OVERFLOW;
    if (r < 0) magnitude = 0; // no digits
    const uint32_t value = negative ? 0u - magnitude : magnitude;
    if (slot.kind == opt_slot::k16) {
        *static_cast<uint16_t*>(slot.place) = static_cast<uint16_t>(value);
    } else {
        *static_cast<uint32_t*>(slot.place) = value;
    }
    return cursor == word_end ? 0 : E_BAD_ARGS;
}

bool is_letter(char c) {
    return (class_of(c) & CLS_LETTER) != 0;
}

opt_slot::kind_t kind_for(char type) {
    return type == '$' ? opt_slot::k32 : type == '*' ? opt_slot::list : opt_slot::k16;
}

bool known_type(char type) {
    return type == '!' || type == '#' || type == '$' || type == '*';
}

// The entries of an option text, three bytes each (letter, type, comma).
// An empty text has none; after a comma another entry must follow, so a
// comma at the end yields an entry of the terminator, which no check passes.
const char* first_entry(const char* spec) {
    return *spec != 0 ? spec : nullptr;
}
const char* next_entry(const char* entry) {
    return entry[2] == ',' ? entry + 3 : nullptr;
}

// The slots must fit the entries before the first bad one; an option
// text without a bad entry needs exactly one more slot, a value list.
bool slots_fit(const char* spec, std::span<const opt_slot> slots) {
    size_t n = 0;
    for (const char* p = first_entry(spec); p; p = next_entry(p)) {
        if (!is_letter(p[0]) || !known_type(p[1])) return true; // refused there
        if (n >= slots.size() || slots[n].kind != kind_for(p[1]) || !slots[n].place) return false;
        ++n;
    }
    return slots.size() == n + 1 && slots[n].kind == opt_slot::list && slots[n].place;
}

// One entry's pass over the working copy.
err_t take_option(char* work, char letter, char type, opt_slot slot, value_sink& sink) {
    auto* list = static_cast<value_list*>(slot.place);
    if (slot.kind == opt_slot::list) {
        list->count = 0;
    } else if (slot.kind == opt_slot::k16) {
        *static_cast<uint16_t*>(slot.place) = 0;
    } else {
        *static_cast<uint32_t*>(slot.place) = 0;
    }
    char* pos = work;
    for (;;) {
        pos = skip_space(pos);
        if (*pos == 0) return 0;
        if (pos[0] != '-' || pos[1] != letter) {
            pos = skip_word(pos);
            continue;
        }
        char* value = pos + 2;
        char* end = skip_word(value);
        err_t r = 0;
        if (type == '!') {
            *static_cast<uint16_t*>(slot.place) = 1;
            if (*value != 0 && !is_space(*value)) return E_BAD_ARGS;
            end = value;
        } else if (type == '*') {
            r = store_value(sink, list, value, end);
        } else {
            r = read_number(value, end, slot);
        }
        if (r < 0) return r;
        cut(pos, end, work);
    }
}

err_t take_arguments(char* work, value_list* list, value_sink& sink) {
    list->count = 0;
    char* pos = work;
    for (;;) {
        pos = skip_space(pos);
        if (*pos == 0) return 0;
        if (*pos == '-') return E_BAD_ARGS;
        char* end = skip_word(pos);
        if (err_t r = store_value(sink, list, pos, end); r < 0) return r;
        cut(pos, end, work);
    }
}

} // namespace

err_t opt_parse_list(char* line, const char* spec, std::span<const opt_slot> slots) {
    uint16_t len = 0;
    while (len < WORK_AREA && line[len] != 0)
        ++len;
    if (len >= WORK_AREA) return E_OVERFLOW;
    if (!slots_fit(spec, slots)) return E_GENERAL;

    char work[WORK_AREA];
    str_copy(work, sizeof work, line);
    value_sink sink = {line, line + len + 1};

    size_t n = 0;
    for (const char* p = first_entry(spec); p; p = next_entry(p)) {
        if (!is_letter(p[0]) || !known_type(p[1])) return E_GENERAL;
        if (err_t r = take_option(work, p[0], p[1], slots[n], sink); r < 0) return r;
        ++n;
    }
    return take_arguments(work, static_cast<value_list*>(slots[n].place), sink);
}
