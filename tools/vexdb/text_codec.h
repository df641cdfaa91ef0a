// Character sets: the database's bytes to UTF-8 and back. Code page 850,
// the default, goes through the project's own tables (charset/), every
// other set through iconv(3).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class text_codec {
  public:
    // A converter from one encoding to another; nullopt when iconv knows
    // neither the pair nor a way between them. CP850 to UTF-8 and back
    // (under any of the names iconv gives CP850) take the tables.
    static std::optional<text_codec> open(const std::string& to, const std::string& from);
    text_codec(text_codec&& o) noexcept : cd_(o.cd_), way_(o.way_), ascii_same_(o.ascii_same_) {
        o.cd_ = nullptr;
    }
    text_codec& operator=(text_codec&& o) noexcept;
    text_codec(const text_codec&) = delete;
    text_codec& operator=(const text_codec&) = delete;
    ~text_codec();

    // True when bytes 00 to 7F stand for themselves on both sides, so that
    // text of those bytes alone needs no conversion.
    bool ascii_same() const { return ascii_same_; }
    // True when convert takes only well-formed UTF-8 and gives only
    // well-formed UTF-8, as the tables do; iconv need not (glibc passes 5-
    // and 6-byte forms and values above U+10FFFF from UTF-8 and UCS-4).
    bool checks_utf8() const { return way_ != way::iconv; }

    // Appends the conversion of in to out. On a sequence that has no form
    // on the other side, or is not valid, stops there and returns its
    // offset in in; returns npos when all of in was converted.
    size_t convert(std::string_view in, std::string& out);
    // True for CP850 to UTF-8, where nothing can fail: cp850_put_utf8_run
    // converts then.
    bool cp850_to_utf8() const { return way_ == way::cp850_to_utf8; }
    // True for UTF-8 to CP850 by the tables: utf8_put_cp850_pieces converts
    // then.
    bool utf8_to_cp850() const { return way_ == way::utf8_to_cp850; }

  private:
    enum class way { iconv, cp850_to_utf8, utf8_to_cp850 };
    text_codec(void* cd, way w) : cd_(cd), way_(w) {}
    size_t convert_with_iconv(std::string_view in, std::string& out);
    void* cd_;
    way way_;
    bool ascii_same_ = false;
};

// Writes the UTF-8 form of CP850 fields at out, for CP850 to UTF-8:
// fields that lie back to back in one run with a byte between each (as
// pieces lie in a record; one field alone is such a run) go out laid the
// same way, a byte 0 between each. Needs room for CP850_UTF8_MAX * (the
// run's size) + 1 bytes. The fields get their places in out; returns the
// place just past the last.
char* cp850_put_utf8_run(std::span<std::string_view> fields, char* out);

// Writes the UTF-8 form of one CP850 field at out (room for
// CP850_UTF8_MAX * its size + 1 bytes); returns the place just past it.
char* cp850_put_utf8(std::string_view field, char* out);

// Writes the CP850 form of UTF-8 fields at out, for UTF-8 to CP850:
// fields that lie back to back in one run with a byte between each go out
// each after a byte that gets its length, in no more bytes than the run
// and one. Returns the place just past the last, or nullptr (out holding
// nothing of use) at a byte that is not valid UTF-8, a character CP850
// lacks, or a field of more than 255 bytes in CP850.
char* utf8_put_cp850_pieces(std::span<const std::string_view> fields, char* out);

// True when every byte is below 0x80.
bool is_ascii(std::string_view s);
// Offset of the first byte that does not belong to valid UTF-8, or npos.
size_t utf8_invalid_at(std::string_view s);
// Code point as U+XXXX.
std::string code_point_name(char32_t c);
