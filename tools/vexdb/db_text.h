// The database's text as UTF-8: fields and labels through iconv from the
// chosen encoding, or unchanged with --raw.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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
