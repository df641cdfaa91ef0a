// The database's text as UTF-8 and back: fields and labels converted from
// and to the chosen encoding, or unchanged with --raw.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "charset/cp850_utf8.h"
#include "cli.h"
#include "record_writer.h"
#include "text_codec.h"

class db_text_decoder {
  public:
    explicit db_text_decoder(const text_choice& t);
    // out = in as UTF-8. A byte sequence with no meaning in the encoding
    // becomes U+FFFD, and so does each maximal part of what the converter
    // gives that is not well-formed UTF-8 (as Python's errors='replace'
    // has it); returns false when that happened.
    bool decode(std::string_view in, std::string& out);
    // The same, appended to out.
    bool append(std::string_view in, std::string& out);
    // True when the encoding converts byte by byte with nothing to fail
    // (CP850, or --raw), so that put_run_at can be used.
    bool puts_directly() const { return !codec_ || codec_->cp850_to_utf8(); }
    // Then writes the fields as UTF-8 at out: fields that lie back to back
    // in one run with a byte between each (as pieces lie in a record; one
    // field alone is such a run) go out laid the same way. Needs room for
    // CP850_UTF8_MAX * (the run's size) + 1 bytes. The fields get their
    // places in out; returns the place just past the last.
    char* put_run_at(std::span<std::string_view> fields, char* out) const;
    // How a writer that takes records whole turns their bytes into the
    // same text: for --raw and CP850 only, else nullopt.
    std::optional<high_bytes> high_bytes_form() const {
        if (!codec_) return high_bytes::kept;
        if (codec_->cp850_to_utf8()) return high_bytes::cp850;
        return std::nullopt;
    }
    // True when these bytes need no conversion at all.
    bool unchanged(std::span<const uint8_t> bytes) const;
    bool unchanged(std::string_view s) const {
        return unchanged(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    }

  private:
    std::optional<text_codec> codec_;
};

class db_text_encoder {
  public:
    // lossy: a character the encoding lacks is written as ?.
    db_text_encoder(const text_choice& t, bool lossy);
    // True when these bytes go into the database as they are.
    bool unchanged(std::string_view in) const {
        return ascii_unchanged() && (!codec_ || is_ascii(in));
    }
    // True when bytes below 0x80 go into the database as they are.
    bool ascii_unchanged() const { return !codec_ || codec_->ascii_same(); }
    // out = in (UTF-8) in the encoding. On failure returns the reason, and
    // at gets the offset in in where the fault lies: the first byte that
    // is not valid UTF-8 if any, else the first character the encoding
    // lacks. Empty on success.
    std::string encode(std::string_view in, std::string& out, size_t& at);
    // Writes fields that lie back to back in one run with a byte between
    // each in the encoding at out, each after a byte that gets its length,
    // in no more bytes than the run and one, when the CP850 tables convert
    // them all and each takes less than 256 bytes. Returns the place just
    // past the last, or nullptr when the fields need encode.
    char* put_counted_at(std::span<const std::string_view> fields, char* out) const;
    uint64_t replaced() const { return replaced_; } // characters written as ?

  private:
    std::string slow_encode(std::string_view in, std::string& out, size_t& at);
    bool lossy_;
    std::string encoding_;
    std::optional<text_codec> codec_;
    uint64_t replaced_ = 0;
};
