// Character sets through iconv(3): the database's bytes to UTF-8 and back.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class text_codec {
  public:
    // A converter from one encoding to another; nullopt when iconv knows
    // neither the pair nor a way between them.
    static std::optional<text_codec> open(const std::string& to, const std::string& from);
    text_codec(text_codec&& o) noexcept : cd_(o.cd_), ascii_same_(o.ascii_same_) {
        o.cd_ = nullptr;
    }
    text_codec& operator=(text_codec&& o) noexcept;
    text_codec(const text_codec&) = delete;
    text_codec& operator=(const text_codec&) = delete;
    ~text_codec();

    // True when bytes 00 to 7F stand for themselves on both sides, so that
    // text of those bytes alone needs no conversion.
    bool ascii_same() const { return ascii_same_; }

    // Appends the conversion of in to out. On a sequence that has no form
    // on the other side, or is not valid, stops there and returns its
    // offset in in; returns npos when all of in was converted.
    size_t convert(std::string_view in, std::string& out);

  private:
    explicit text_codec(void* cd) : cd_(cd) {}
    void* cd_;
    bool ascii_same_ = false;
};

// True when every byte is below 0x80.
bool is_ascii(std::string_view s);
// Offset of the first byte that does not belong to valid UTF-8, or npos.
size_t utf8_invalid_at(std::string_view s);
// The code point of the valid UTF-8 sequence at s[at]; len gets its size.
char32_t utf8_decode(std::string_view s, size_t at, size_t& len);
// Code point as U+XXXX.
std::string code_point_name(char32_t c);
