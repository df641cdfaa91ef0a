// quillet's text conversion: text bytes and option bytes in, data records
// out. Every record written must have 1 to 4094 bytes of data that its
// field pieces fill exactly, and go out in one write; and the records, the
// messages and the place of any failure must be those of a plain
// character-by-character reading of the conversion rules, whatever size
// the reads come in.
// Input: flags (1 quotes), the quote character, the delimiter, two bytes of
// read size, then the text.
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "fuzz_support.h"
#include "quillet.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr int NONE = -1;

struct outcome {
    std::vector<std::string> records;
    std::string console;
    bool fails = false;
    uint16_t count = 0;
};

struct options {
    bool quote;
    uint8_t quote_char;
    uint8_t delimiter;
};

std::string failure(const char* step) {
    return std::string("\r\n") + step + " failed\r\nProgram terminated abnormally\r\n";
}

// The conversion, one character at a time, straight from its rules.
struct reference {
    const uint8_t* text;
    size_t size;
    options opt;
    size_t at = 0;
    outcome o;

    std::string data; // the record being built
    size_t piece_pos = 0;
    unsigned piece_len = 0;
    bool in_quotes = false;
    int last = NONE;
    bool held_cr = false;

    reference(const uint8_t* t, size_t n, options o_) : text(t), size(n), opt(o_) {}

    void start_field() {
        piece_pos = data.size();
        data.push_back(0); // reserved length byte
        piece_len = 0;
        in_quotes = false;
        last = NONE;
    }
    bool needs_new_piece() const { return piece_len == DBF_MAX_PIECE; }
    bool fits(size_t extra) const { return data.size() + extra <= DBF_MAX_RECORD; }
    bool cr_must_wait() const { return needs_new_piece() || !fits(1); }

    // false: the record would pass its limit.
    bool store(uint8_t b) {
        if (!needs_new_piece()) {
            if (!fits(1)) return false;
            data.push_back(static_cast<char>(b));
            ++piece_len;
        } else {
            if (!fits(3)) return false;
            data[piece_pos] = static_cast<char>(DBF_MAX_PIECE);
            piece_pos = data.size();
            data.push_back(0);
            data.push_back(static_cast<char>(DBF_CONTINUATION));
            data.push_back(static_cast<char>(b));
            piece_len = 2;
        }
        last = b;
        return true;
    }

    void halt(const char* message) {
        char line[80];
        std::snprintf(line, sizeof line, message,
                      static_cast<unsigned>(static_cast<uint16_t>(o.count + 1)));
        o.console = std::string(line) + "\r\n" + failure("Conversion halted");
        o.fails = true;
    }
    void too_long() { halt("Record %u would exceed the maximum record size of 4094"); }

    enum class end { record, input, halted };

    end build_record() {
        data.clear();
        held_cr = false;
        start_field();
        for (;;) {
            if (at == size) {
                if (held_cr) {
                    held_cr = false;
                    if (!store(CR)) return too_long(), end::halted;
                }
                return end::input;
            }
            uint8_t c = text[at++];
            if (c == LF && last == CR) {
                if (in_quotes) return halt("Record %u is missing a closing quote"), end::halted;
                if (held_cr) {
                    held_cr = false;
                } else {
                    data.pop_back();
                    --piece_len;
                }
                return end::record;
            }
            if (held_cr) {
                held_cr = false;
                if (!store(CR)) return too_long(), end::halted;
            }
            if (opt.quote && c == opt.quote_char) {
                if (!in_quotes || last == opt.quote_char) {
                    last = NONE;
                    in_quotes = true;
                } else if (at < size && text[at] == opt.quote_char) {
                    if (!store(c)) return too_long(), end::halted;
                } else {
                    in_quotes = false;
                }
                continue;
            }
            if (c == opt.delimiter && !in_quotes) {
                if (!fits(0)) return too_long(), end::halted; // the length byte counts now
                data[piece_pos] = static_cast<char>(piece_len);
                start_field();
                continue;
            }
            if (c == CR && cr_must_wait()) {
                held_cr = true;
                last = CR;
                continue;
            }
            if (!store(c)) return too_long(), end::halted;
        }
    }

    outcome run() {
        if (size == 0) {
            o.console = failure("Input file is empty");
            o.fails = true;
            return o;
        }
        for (;;) {
            end e = build_record();
            if (e == end::halted) return o;
            if (piece_len == 0)
                data.pop_back(); // an empty last field gives its length byte back
            else
                data[piece_pos] = static_cast<char>(piece_len);
            if (!data.empty()) {
                ++o.count;
                o.records.push_back(data);
            }
            if (e == end::input) return o;
        }
    }
};

// Pieces must fill the record's data exactly.
bool pieces_fill(const uint8_t* d, size_t len) {
    size_t at = 0;
    while (at < len)
        at += 1 + d[at];
    return at == len;
}

std::string written;
std::vector<uint16_t> write_sizes;
memory_channel input, output;
bool completed;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_start_library(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const options opt{(data[0] & 1) != 0, data[1], data[2]};
    const size_t chunk = 1 + ((data[3] | data[4] << 8) % TEXT_BUFFER_SIZE);
    const uint8_t* text = data + 5;
    const size_t text_size = size - 5;
    const outcome want = reference(text, text_size, opt).run();

    fuzz_take_console();
    written.clear();
    write_sizes.clear();
    quill.opt.quote_flag = opt.quote;
    quill.opt.quote_char = opt.quote_char;
    quill.opt.delimiter = opt.delimiter;
    quill.record_count = 0;
    quill.input =
        memory_source(&input, text, static_cast<uint32_t>(text_size), static_cast<uint16_t>(chunk));
    quill.output = memory_text_sink(&output, &written, &write_sizes);
    completed = false;
    if (setjmp(*fuzz_exit_point()) == 0) {
        convert_text();
        completed = true;
    }

    // Every write is one whole record of 1 to 4094 bytes of data.
    const auto* out = reinterpret_cast<const uint8_t*>(written.data());
    size_t at = 0;
    for (uint16_t n : write_sizes) {
        if (n < 3 || at + n > written.size()) __builtin_trap();
        uint16_t word = dbf_get_word(out + at);
        uint16_t len = dbf_word_length(word);
        if (dbf_word_type(word) != rec_data || len < 1 || len > DBF_MAX_RECORD || len + 2u != n)
            __builtin_trap();
        if (!pieces_fill(out + at + 2, len)) __builtin_trap();
        at += n;
    }
    if (at != written.size()) __builtin_trap();

    // And the records are the reference's, up to the same end.
    std::string want_bytes;
    for (const auto& r : want.records) {
        uint8_t word[2];
        dbf_put_word(word, dbf_word(rec_data, static_cast<uint16_t>(r.size())));
        want_bytes.append(reinterpret_cast<const char*>(word), 2);
        want_bytes += r;
    }
    if (written != want_bytes) __builtin_trap();
    if (fuzz_take_console() != want.console) __builtin_trap();
    if (completed == want.fails) __builtin_trap();
    if (!completed && fuzz_exit_status() != 3) __builtin_trap();
    if (completed && quill.record_count != want.count) __builtin_trap();
    return 0;
}
