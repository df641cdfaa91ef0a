// vexdb's delimiter is any one character, as for Python's csv module: a
// character of several bytes splits the text at its UTF-8 form on import
// and is written in that form on export, and characters that share its
// first bytes are text like any other.
#include <gtest/gtest.h>

#include "import_expect.h"
#include "support/expected.h"
#include "vexdb_run.h"

namespace {

struct delimiter_case {
    const char* name;
    std::string delimiter;
    std::vector<std::string> near; // characters that begin as it does
};

const delimiter_case DELIMITERS[] = {
    {"semicolon", ";", {","}},
    {"tab", "\t", {" "}},
    {"e acute", "\xC3\xA9", {"\xC3\xBC", "\xC3\xA8"}},
    {"section sign", "\xC2\xA7", {"\xC2\xA3", "\xC2\xA0"}},
    {"euro sign", "\xE2\x82\xAC", {"\xE2\x82\x82", "\xE2\x80\x9C"}},
    {"emoji", "\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x81", "\xF0\x9F\x99\x80"}},
};

// Random rows of text, delimiters, characters near them, quotes and line
// ends.
rows random_rows(const delimiter_case& c, uint32_t seed, size_t count) {
    std::vector<std::string> alphabet = {"a", "b", "\"", "\r", "\n", "\r\n", " ", c.delimiter};
    alphabet.insert(alphabet.end(), c.near.begin(), c.near.end());
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    rows rs;
    for (size_t i = 0; i < count; ++i) {
        std::vector<std::string> row;
        for (unsigned fields = 1 + next() % 4; fields > 0; --fields) {
            std::string f;
            for (unsigned n = next() % 6; n > 0; --n)
                f += alphabet[next() % alphabet.size()];
            row.push_back(f);
        }
        rs.push_back(row);
    }
    return rs;
}

TEST(VexdbDelimiter, ImportSplitsAtAnyOneCharacterAsPythonDoes) {
    for (const auto& c : DELIMITERS) {
        SCOPED_TRACE(c.name);
        vexdb_dir d;
        // As Python writes the rows, and as text without quotes in which
        // the delimiter and its near characters lie side by side.
        std::string unquoted;
        for (const auto& r : random_rows(c, 99, 200))
            for (const auto& f : r)
                for (char ch : f)
                    if (ch != '"') unquoted += ch;
        const std::string texts[] = {python_write(random_rows(c, 7, 300), "\r\n", c.delimiter),
                                     unquoted + c.delimiter + "end" + c.delimiter};
        for (const auto& text : texts) {
            d.put("in.csv", text);
            child_result r =
                d.vexdb({"import", "-q", "--raw", "--no-header", "-d", c.delimiter, "in.csv"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(hex(d.get("in.dbf")),
                      hex(database(python_read(d.file("in.csv"), c.delimiter))));
        }
    }
}

TEST(VexdbDelimiter, ExportWritesItsUtf8FormAsPythonDoes) {
    for (const auto& c : DELIMITERS) {
        SCOPED_TRACE(c.name);
        rows rs = random_rows(c, 5, 300);
        std::string db = header_block();
        for (const auto& r : rs)
            db += data_record(r);
        vexdb_dir d;
        d.put("t.dbf", db);
        // With CR LF line ends Python quotes a field with a lone CR, as vexdb always does.
        child_result r = d.vexdb({"export", "-q", "--raw", "--crlf", "-d", c.delimiter, "t.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == python_write(rs, "\r\n", c.delimiter));
    }
}

// A delimiter cut by the end of the input is text.
TEST(VexdbDelimiter, APartOfTheDelimiterAtTheEndIsText) {
    vexdb_dir d;
    d.put("in.csv", "a\xE2\x82\xAC"
                    "b\xE2\x82");
    child_result r =
        d.vexdb({"import", "-q", "--raw", "--no-header", "-d", "\xE2\x82\xAC", "in.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("in.dbf")), hex(header_block() + data_record({"a", "b\xE2\x82"})));
}

} // namespace
