// Rows longer than the output buffer: the buffer makes room for them, and
// they are quoted as any other row.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "csv_writer.h"

namespace {

// What csv_writer writes through a buffer of buffer_size bytes.
std::string written(size_t buffer_size, const std::vector<std::vector<std::string_view>>& rows) {
    FILE* f = std::tmpfile();
    if (f == nullptr) return "(no temporary file)";
    {
        byte_writer out(fileno(f), buffer_size);
        csv_writer csv(out, "out.csv", csv_style{});
        for (const auto& r : rows)
            csv.row(r);
        out.flush();
    }
    std::string text;
    char buf[4096];
    std::rewind(f);
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

TEST(VexdbCsvWriter, RowsLongerThanTheBufferComeOutWhole) {
    std::string plain(40, 'x'), quotes = "say \"" + std::string(30, 'y') + "\", twice";
    std::string expected = "a," + plain + "\n\"" + "say \"\"" + std::string(30, 'y') +
                           "\"\", twice\",b\n\"\"\nshort\n";
    EXPECT_EQ(written(8, {{"a", plain}, {quotes, "b"}, {""}, {"short"}}), expected);
    EXPECT_EQ(written(1 << 16, {{"a", plain}, {quotes, "b"}, {""}, {"short"}}), expected);
}

} // namespace
