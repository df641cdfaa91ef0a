// The database's text as UTF-8 and back: fields and labels through iconv
// from and to the chosen encoding, or unchanged with --raw.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli.h"
#include "text_codec.h"

class db_text_decoder {
  public:
    explicit db_text_decoder(const text_choice& t);
    // out = in as UTF-8. A byte sequence with no meaning in the encoding
    // becomes U+FFFD; returns false when that happened.
    bool decode(const std::string& in, std::string& out);
    // True when these bytes need no conversion at all.
    bool unchanged(std::span<const uint8_t> bytes) const;

  private:
    std::optional<text_codec> codec_;
};

// UTF-8 text to the database's encoding.
class db_text_encoder {
  public:
    // lossy: a character the encoding lacks is written as ?.
    db_text_encoder(const text_choice& t, bool lossy);
    // out = in in the encoding; on failure the reason, and at the offset
    // in in where the fault lies.
    std::string encode(std::string_view in, std::string& out, size_t& at);
    uint64_t replaced() const { return replaced_; } // characters written as ?

  private:
    bool raw_, lossy_;
    std::string encoding_;
    std::optional<text_codec> codec_;
    uint64_t replaced_ = 0;
};
