// Writers that take a data record as it lies, for the common case of
// export: every piece a field of its own, none continued or cut short.
// The text is written straight from the pieces, with no views of the
// fields in between; any other record goes through row_sink::row.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "byte_scan.h"
#include "charset/cp850_utf8.h"
#include "dbf/dbf.h"
#include "text_codec.h"

// How the bytes of a record become UTF-8 text.
enum class high_bytes : uint8_t {
    kept,  // every byte stands for itself (--raw)
    cp850, // bytes below 0x80 stand for themselves, the others go through the CP850 table
};

// A data record for such a writer.
struct record_pieces {
    std::span<const uint8_t> data; // the record's data: length byte, bytes, length byte, ...
    // Bytes from data's start up to here may be read, so that a field can
    // be looked at in whole blocks past its end.
    const uint8_t* readable_end = nullptr;
    size_t width = 0; // the row is padded with empty fields to this many
    high_bytes high = high_bytes::kept;
};

class record_writer {
  public:
    static constexpr size_t not_taken = static_cast<size_t>(-1);
    virtual ~record_writer() = default;
    // Writes the row of r byte for byte as row() writes the fields that
    // record_text reads from it, and returns the number of pieces; or
    // returns not_taken, having written nothing, for a record it leaves to
    // row() (a piece of 255 bytes, which may go on in the next one, or a
    // piece cut short).
    virtual size_t put_record(const record_pieces& r) = 0;

    // What put_records did.
    struct run_done {
        size_t bytes = 0;  // the records written (header words included) up to here
        uint64_t rows = 0; // how many
        size_t pieces = 0; // the most pieces of one
    };
    // The data records that lie whole at the start of bytes, header word
    // and data, as put_record writes them, up to the first that is not
    // such a record or is not taken. width and high as in record_pieces;
    // bytes are readable up to readable_end.
    virtual run_done put_records(std::span<const uint8_t> bytes, const uint8_t* readable_end,
                                 size_t width, high_bytes high) = 0;

  protected:
    // r's data where a whole block may be read from any of its bytes: where
    // it lies, or a copy when it ends too near the end of what is readable.
    const uint8_t* blockwise(const record_pieces& r) {
        const uint8_t* d = r.data.data();
        size_t n = r.data.size();
        if (static_cast<size_t>(r.readable_end - d) >= n + BYTE_BLOCK) return d;
        if (n > 0) std::memcpy(spare_.data(), d, n);
        return spare_.data();
    }

    // The n bytes of a piece at f, which a first look found to hold a byte
    // that matches or (cp850) one of 0x80 and above, written at at:
    // converted from CP850 where they hold such a byte, and where one
    // matches given to put(at, text) to be quoted or escaped (the
    // conversion makes only bytes of 0x80 and above, none of which
    // match). Returns the place just past them.
    template <class Block, class Put>
    static char* put_odd_piece(char* at, const uint8_t* f, size_t n, bool cp850, Block matches,
                               Put put) {
        unsigned look =
            look_in_blocks(f, n, matches) & (cp850 ? LOOK_MATCH | LOOK_HIGH : LOOK_MATCH);
        std::string_view text(reinterpret_cast<const char*>(f), n);
        if (look == LOOK_HIGH) return cp850_put_utf8(text, at);
        char converted[CP850_UTF8_MAX * DBF_MAX_PIECE + 1];
        if (look & LOOK_HIGH)
            text = std::string_view(
                converted, static_cast<size_t>(cp850_put_utf8(text, converted) - converted));
        return put(at, text);
    }

    // put_records for a writer whose put_one writes a record as
    // put_record does (and is not virtual, so that it is inlined here).
    template <class Put>
    static run_done put_each(std::span<const uint8_t> bytes, const uint8_t* readable_end,
                             size_t width, high_bytes high, Put put_one) {
        run_done done;
        const uint8_t* at = bytes.data();
        for (size_t left = bytes.size(); left >= 2;) {
            uint16_t word = dbf_get_word(at);
            size_t length = dbf_word_length(word);
            if (dbf_word_type(word) != rec_data || length > left - 2) break;
            size_t pieces =
                put_one(record_pieces{std::span(at + 2, length), readable_end, width, high});
            if (pieces == not_taken) break;
            if (pieces > done.pieces) done.pieces = pieces;
            ++done.rows;
            at += 2 + length;
            left -= 2 + length;
        }
        done.bytes = static_cast<size_t>(at - bytes.data());
        return done;
    }

  private:
    std::array<uint8_t, DBF_MAX_LENGTH + BYTE_BLOCK> spare_{};
};

// A record_writer whose writer W writes a record with W::put_one, which
// the loop of put_records calls inline: W's header declares the
// instantiation extern, and W's source, where put_one is, makes it.
template <class W> class record_writer_of : public record_writer {
  public:
    size_t put_record(const record_pieces& r) final { return writer().put_one(r); }
    run_done put_records(std::span<const uint8_t> bytes, const uint8_t* readable_end, size_t width,
                         high_bytes high) final {
        return put_each(bytes, readable_end, width, high,
                        [this](const record_pieces& r) { return writer().put_one(r); });
    }

  private:
    W& writer() { return static_cast<W&>(*this); }
};
