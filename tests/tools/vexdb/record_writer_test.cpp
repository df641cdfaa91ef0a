// The CSV and JSON Lines writers take most data records whole, straight
// from their pieces; every row they write so must be the one they write
// from the fields record_text reads from the same record. A table of
// records where the two could part: length bytes that are themselves
// delimiters, quotes, CR, LF, control or high bytes, fields on and
// around the block size, pieces of 255 bytes, cut pieces, rows shorter
// and longer than the labels, CP850 and --raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "csv_writer.h"
#include "db_reader.h"
#include "jsonl_writer.h"
#include "record_text.h"
#include "record_writer.h"

namespace {

// The record data of fields, each a piece (the caller keeps them below
// 256 bytes); raw bytes may follow.
std::string pieces(const std::vector<std::string>& fields, const std::string& tail = "") {
    std::string d;
    for (const auto& f : fields)
        d += static_cast<char>(f.size()) + f;
    return d + tail;
}

size_t pieces_in(const std::string& data) {
    size_t n = 0;
    for (size_t pos = 0; pos < data.size(); pos += static_cast<uint8_t>(data[pos]) + 1)
        ++n;
    return n;
}

std::string bytes_from(char first, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(first + static_cast<char>(i % 26));
    return s;
}

struct record_case {
    const char* what;
    std::string data;
    bool taken = true; // the writers take it whole
};

std::vector<record_case> record_cases() {
    std::string x254(254, 'x'), x255(255, 'y');
    std::vector<record_case> cases = {
        {"no pieces", ""},
        {"one empty field", pieces({""})},
        {"two empty fields", pieces({"", ""})},
        {"one field", pieces({"a"})},
        {"plain fields", pieces({"Name 00001", "12 Mill Lane", "Porthaven", "PH1 2QL"})},
        {"empty fields between", pieces({"", "b", "", "", "e", ""})},
        {"delimiter in a field", pieces({"Flat 3, The Maltings", "x"})},
        {"quotes in a field", pieces({"Cora \"Cee\" Quill", "x"})},
        {"CR and LF", pieces({"one\rtwo", "three\nfour", "\r\n"})},
        {"tab and semicolon", pieces({"a\tb", "c;d", "e"})},
        {"backslash", pieces({"C:\\DOS", "\\"})},
        {"control bytes", pieces({std::string("\x01\x02\x1f", 3), std::string(1, '\0'), "\x7f"})},
        {"spaces around", pieces({" lead", "trail ", "  "})},
        // Length bytes 9, 10, 13, 34, 44, 59 and 92 are tab, LF, CR, quote,
        // comma, semicolon and backslash.
        {"odd length bytes",
         pieces({bytes_from('a', 9), bytes_from('a', 10), bytes_from('a', 13), bytes_from('a', 34),
                 bytes_from('a', 44), bytes_from('a', 59), bytes_from('a', 92)})},
        {"length bytes of 0x80 and above", pieces({bytes_from('a', 128), bytes_from('a', 200)})},
        {"high bytes", pieces({"M\x81ller", "G\xa2mez", "Z\x81rich", "\x8f\x9d\x86"})},
        {"every high byte", pieces({[] {
             std::string s;
             for (int c = 0x80; c < 0x100; ++c)
                 s += static_cast<char>(c);
             return s;
         }()})},
        {"high bytes with quotes", pieces({"\"M\x81ller\", Z\x81rich", "\x81\n"})},
        {"high bytes with escapes", pieces({"\x81\\\x01\x94", "plain"})},
        {"block sizes",
         pieces({bytes_from('a', 15), bytes_from('a', 16), bytes_from('a', 17), bytes_from('a', 31),
                 bytes_from('a', 32), bytes_from('a', 33), bytes_from('a', 48)})},
        {"quote at a block's end", pieces({bytes_from('a', 15) + "\"", bytes_from('a', 16) + ","})},
        {"odd byte just past a field", pieces({"abc", "\"\"\"", "def"})},
        {"the longest piece in place", pieces({x254, "z", x254})},
        {"many fields", pieces(std::vector<std::string>(40, "f"))},
        {"a piece of 255 bytes", pieces({"a", x255, "b"}), false},
        {"a continued field", pieces({"a", x255, "\x14more", "b"}), false},
        {"the last piece cut short",
         pieces({"a", "b"}, "\x09"
                            "abc"),
         false},
        {"a piece cut short at once",
         std::string("\x05"
                     "ab"),
         false},
    };
    return cases;
}

// What a writer puts out through a file, row by row.
class captured {
  public:
    captured()
        : file_(std::tmpfile()), out_(std::make_unique<byte_writer>(fileno(file_), 1 << 12)) {}
    ~captured() {
        if (file_) std::fclose(file_);
    }
    byte_writer& out() { return *out_; }
    std::string text() {
        out_->flush();
        std::string t;
        char buf[4096];
        std::rewind(file_);
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            t.append(buf, n);
        return t;
    }

  private:
    FILE* file_;
    std::unique_ptr<byte_writer> out_;
};

struct writer_choice {
    std::string name;
    std::function<std::unique_ptr<row_sink>(byte_writer&)> make;
};

std::vector<writer_choice> writer_choices() {
    auto csv = [](std::string d, bool crlf) {
        return [d, crlf](byte_writer& out) -> std::unique_ptr<row_sink> {
            csv_style style;
            style.delimiter = d;
            style.crlf = crlf;
            return std::make_unique<csv_writer>(out, "out.csv", style);
        };
    };
    return {
        {"csv", csv(",", false)},
        {"csv crlf", csv(",", true)},
        {"tsv", csv("\t", false)},
        {"csv ;", csv(";", false)},
        {"csv two-byte delimiter", csv("\xc2\xa7", false)},
        {"jsonl", [](byte_writer& out) { return std::make_unique<jsonl_writer>(out); }},
    };
}

table_layout layout_of(size_t width) {
    table_layout l;
    l.labelled = width > 0;
    for (size_t i = 0; i < width; ++i) {
        std::string label = i == 1 ? "Say \"hi\"\\" : "Label " + std::to_string(i + 1);
        l.columns.push_back({label, label, column_type::text});
    }
    return l;
}

// The rows of the records written field by field, and written as the
// export writes them (whole where taken); the records each lie at the end
// of a buffer of their own size, so that nothing past it may be read.
struct both_ways {
    std::string by_fields, whole;
    std::vector<bool> taken;
};

both_ways write_both_ways(const writer_choice& w, const text_choice& text, size_t width,
                          const std::vector<record_case>& cases, bool room_after) {
    both_ways r;
    captured a, b;
    std::unique_ptr<row_sink> exact = w.make(a.out()), fast = w.make(b.out());
    exact->start(layout_of(width));
    fast->start(layout_of(width));
    record_text fields_a(text), fields_b(text);
    db_text_decoder decoder(text);
    auto* whole = dynamic_cast<record_writer*>(fast.get());
    for (const auto& c : cases) {
        size_t extra = room_after ? 64 : 0;
        std::unique_ptr<uint8_t[]> buf(new uint8_t[c.data.size() + extra]);
        for (size_t i = 0; i < c.data.size() + extra; ++i)
            buf[i] = i < c.data.size() ? static_cast<uint8_t>(c.data[i]) : '"';
        db_record rec;
        rec.type = 1;
        rec.data = std::span<const uint8_t>(buf.get(), c.data.size());
        rec.readable_end = buf.get() + c.data.size() + extra;
        exact->row(fields_a.read(rec, width));
        size_t got =
            whole->put_record({rec.data, rec.readable_end, width, *decoder.high_bytes_form()});
        r.taken.push_back(got != record_writer::not_taken);
        if (got == record_writer::not_taken) fast->row(fields_b.read(rec, width));
    }
    r.by_fields = a.text();
    r.whole = b.text();
    return r;
}

TEST(VexdbRecordWriter, RecordsTakenWholeGiveTheRowsOfTheirFields) {
    const auto cases = record_cases();
    text_choice cp850, raw;
    raw.raw = true;
    for (const auto& w : writer_choices())
        for (const text_choice* t : {&cp850, &raw}) {
            if (t->raw && w.name == "jsonl") continue; // JSON text is UTF-8
            for (size_t width : {0, 1, 3, 12})
                for (bool room_after : {false, true}) {
                    SCOPED_TRACE(w.name + (t->raw ? " raw" : " CP850") + ", width " +
                                 std::to_string(width) + (room_after ? ", room after" : ""));
                    // Each record alone, then all of them in a row.
                    for (const auto& c : cases) {
                        both_ways one = write_both_ways(w, *t, width, {c}, room_after);
                        EXPECT_EQ(one.whole, one.by_fields) << c.what;
                        // JSON Lines knows the keys of the labels (or one)
                        // before a row with more fields has come.
                        bool wider =
                            w.name == "jsonl" && pieces_in(c.data) > std::max<size_t>(width, 1);
                        bool two_bytes = w.name == "csv two-byte delimiter";
                        EXPECT_EQ(one.taken[0], c.taken && !two_bytes && !wider) << c.what;
                    }
                    both_ways all = write_both_ways(w, *t, width, cases, room_after);
                    EXPECT_EQ(all.whole, all.by_fields);
                }
        }
}

// A JSON Lines row of more fields than any before it is left to the
// field-by-field path once; the next such row is taken whole.
TEST(VexdbRecordWriter, JsonLinesTakesWiderRowsOnceItHasTheirKeys) {
    const std::string wide = pieces(std::vector<std::string>(5, "v"));
    record_case c{"five fields", wide};
    text_choice cp850;
    both_ways r = write_both_ways(writer_choices().back(), cp850, 2, {c, c}, true);
    EXPECT_EQ(r.whole, r.by_fields);
    EXPECT_EQ(r.taken, (std::vector<bool>{false, true}));
}

// Typed columns (numbers without quotes) are written field by field.
TEST(VexdbRecordWriter, JsonLinesWithNumericColumnsTakesNoRecordWhole) {
    captured out;
    jsonl_writer w(out.out());
    table_layout l = layout_of(2);
    l.columns[0].type = column_type::integer;
    w.start(l);
    const std::string data = pieces({"12", "x"});
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    EXPECT_EQ(w.put_record({std::span(d, data.size()), d + data.size(), 2, high_bytes::cp850}),
              record_writer::not_taken);
    EXPECT_EQ(out.text(), "");
}

} // namespace
