// The code page 850 tables against glibc's iconv, both ways, for every byte
// and every code point; the conversion of whole rows against that of each
// field; converter output that is not UTF-8 mended.
#include <gtest/gtest.h>

#include <iconv.h>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "charset/cp850_utf8.h"
#include "db_text.h"
#include "text_codec.h"

namespace {

// One conversion through iconv itself; nullopt when iconv refuses.
class iconv_reference {
  public:
    iconv_reference(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~iconv_reference() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    std::optional<std::string> operator()(const std::string& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[1024];
        char* dst = buf;
        size_t room = sizeof buf;
        if (iconv(cd_, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return std::nullopt;
        return std::string(buf, static_cast<size_t>(dst - buf));
    }

  private:
    iconv_t cd_;
};

std::string utf8_of(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(VexdbTextCodec, Cp850ToUtf8IsIconvsForEveryByte) {
    iconv_reference reference("UTF-8", "CP850");
    ASSERT_TRUE(reference.ok());
    auto codec = text_codec::open("UTF-8", "CP850");
    ASSERT_TRUE(codec);
    EXPECT_TRUE(codec->checks_utf8()) << "CP850 goes through the tables";
    for (unsigned c = 0; c < 256; ++c) {
        std::string in(1, static_cast<char>(c)), out;
        EXPECT_EQ(codec->convert(in, out), std::string::npos) << c;
        EXPECT_EQ(std::optional<std::string>(out), reference(in)) << "byte " << c;
    }
}

TEST(VexdbTextCodec, Utf8ToCp850IsIconvsForEveryCodePoint) {
    iconv_reference reference("CP850", "UTF-8");
    ASSERT_TRUE(reference.ok());
    auto codec = text_codec::open("CP850", "UTF-8");
    ASSERT_TRUE(codec);
    size_t found = 0;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string in = utf8_of(cp), out;
        bool converted = codec->convert(in, out) == std::string::npos;
        std::optional<std::string> expected = reference(in);
        if (cp >= 0xE0000 && cp <= 0xE007F) {
            // glibc drops the tag characters without a word; the tables
            // have no form for them, so a user hears of them.
            EXPECT_EQ(expected, std::optional<std::string>("")) << "U+" << std::hex << cp;
            EXPECT_FALSE(converted) << "U+" << std::hex << cp;
            continue;
        }
        ASSERT_EQ(converted, expected.has_value()) << "U+" << std::hex << cp;
        if (!converted) continue;
        ASSERT_EQ(out, *expected) << "U+" << std::hex << cp;
        ++found;
    }
    EXPECT_EQ(found, 256u) << "every byte has one character and no other maps to it";
}

TEST(VexdbTextCodec, EveryNameOfCp850TakesTheTables) {
    for (const char* name : {"CP850", "cp850", "IBM850", "850", "CSPC850MULTILINGUAL"}) {
        auto to = text_codec::open("UTF-8", name);
        auto from = text_codec::open(name, "utf8");
        ASSERT_TRUE(to && from) << name;
        EXPECT_TRUE(to->checks_utf8() && to->cp850_to_utf8()) << name;
        EXPECT_TRUE(from->checks_utf8()) << name;
    }
    auto other = text_codec::open("UTF-8", "CP437");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->checks_utf8());
}

TEST(VexdbTextCodec, TheFirstFaultIsWhereTheTablesStop) {
    auto codec = text_codec::open("CP850", "UTF-8");
    ASSERT_TRUE(codec);
    const struct {
        std::string in;
        size_t at;
        std::string done;
    } cases[] = {
        {"M\xC3\xBCller", std::string::npos, "M\x81ller"},
        {"abc\xE2\x82\xAC", 3, "abc"},           // the euro sign: no form
        {"ab\xC3", 2, "ab"},                     // cut short
        {"\xC3\xBC\xF4\x90\x80\x80", 2, "\x81"}, // beyond U+10FFFF
        {"x\xED\xA0\x80", 1, "x"},               // a surrogate
        {"\xC0\xAF", 0, ""},                     // overlong
        {"abcdefghijklmnop\xC3\xBCqrstuvw\xE2\x82\xACxyz", 25,
         "abcdefghijklmnop\x81qrstuvw"}, // eight bytes at a time up to the fault
    };
    for (const auto& k : cases) {
        std::string out;
        EXPECT_EQ(codec->convert(k.in, out), k.at) << k.in;
        EXPECT_EQ(out, k.done) << k.in;
    }
}

// Fields laid out as pieces are in a record: a length byte before each.
struct piece_run {
    std::string bytes;
    std::vector<std::string_view> fields;
    explicit piece_run(const std::vector<std::string>& fs) {
        for (const auto& f : fs)
            bytes += static_cast<char>(f.size()) + f;
        size_t at = 0;
        for (const auto& f : fs) {
            fields.emplace_back(bytes.data() + at + 1, f.size());
            at += f.size() + 1;
        }
    }
};

TEST(VexdbTextCodec, ARunOfFieldsConvertsAsEachFieldAlone) {
    iconv_reference reference("UTF-8", "CP850");
    std::mt19937 random(16);
    // Lengths around the eight-byte steps and above 127 (length bytes with
    // the high bit), bytes of every value, accents at every place.
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> fs(1 + random() % 9);
        for (auto& f : fs) {
            size_t n = random() % 4 == 0 ? 120 + random() % 40 : random() % 20;
            int kind = static_cast<int>(random() % 3);
            for (size_t i = 0; i < n; ++i)
                f += static_cast<char>(kind == 0   ? 'a' + random() % 26
                                       : kind == 1 ? random() % 256
                                                   : (random() % 5 == 0 ? 0x81 : 'x'));
        }
        piece_run run(fs);
        std::string out(CP850_UTF8_MAX * run.bytes.size() + 1, '\0');
        char* end = cp850_put_utf8_run(run.fields, out.data());
        size_t used = static_cast<size_t>(end - out.data());
        for (size_t i = 0; i < fs.size(); ++i) {
            ASSERT_EQ(std::optional<std::string>(std::string(run.fields[i])), reference(fs[i]))
                << "round " << round << ", field " << i;
            if (i > 0) {
                EXPECT_EQ(run.fields[i].data(),
                          run.fields[i - 1].data() + run.fields[i - 1].size() + 1);
            }
        }
        EXPECT_EQ(end, run.fields.back().data() + run.fields.back().size());
        EXPECT_LE(used, CP850_UTF8_MAX * run.bytes.size());
    }
}

// glibc's iconv passes 5- and 6-byte forms and values above U+10FFFF from
// UTF-8 through; what it gives is checked, each maximal part of what is
// not UTF-8 replaced as Python's errors='replace' replaces it.
TEST(VexdbTextCodec, ConverterOutputThatIsNotUtf8IsReplaced) {
    const std::string R = "\xEF\xBF\xBD";
    text_choice utf8;
    utf8.encoding = "UTF-8";
    db_text_decoder decoder(utf8);
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain M\xC3\xBCller", "plain M\xC3\xBCller"},
        {"a\xF4\x90\x80\x80z", "a" + R + R + R + R + "z"},          // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", R + R + R + R + R},                // a five-byte form
        {"\xFD\xBF\xBF\xBF\xBF\xBF!", R + R + R + R + R + R + "!"}, // a six-byte form
        {"\xF0\x9F\x98\x80 \xF4\x90\x80\x80", "\xF0\x9F\x98\x80 " + R + R + R + R},
    };
    for (const auto& k : cases) {
        std::string out = "kept";
        EXPECT_EQ(decoder.append(k.in, out), k.in == k.out) << k.in;
        EXPECT_EQ(out, "kept" + k.out) << k.in;
    }
}

} // namespace
