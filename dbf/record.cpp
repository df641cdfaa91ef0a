// Field pieces: a first piece of up to 255 bytes, further pieces of the
// continuation byte and up to 254 more bytes.
#include "dbf/record.h"

#include <cstring>

namespace {
// The continuation byte counts in the piece's length byte, so it takes one of the 255.
constexpr size_t MORE_PER_PIECE = DBF_MAX_PIECE - 1; // field bytes in a further piece
}

// Each further piece adds two bytes, its length byte and the continuation byte. A field of 600
// leaves 345 after the first piece, needs 2 further pieces and takes 256 + 345 + 4 = 605 bytes.
// This must agree with what dbf_put_field writes, because dbf_put_fields relies on it for room.
size_t dbf_field_size(size_t field_length) {
    if (field_length <= DBF_MAX_PIECE) return field_length + 1;
    size_t rest = field_length - DBF_MAX_PIECE;
    size_t further = (rest + MORE_PER_PIECE - 1) / MORE_PER_PIECE;
    return DBF_MAX_PIECE + 1 + rest + 2 * further;
}

uint8_t* dbf_put_field(uint8_t* out, std::string_view field) {
    size_t first = field.size() < DBF_MAX_PIECE ? field.size() : DBF_MAX_PIECE;
    *out++ = static_cast<uint8_t>(first);
    std::memcpy(out, field.data(), first);
    out += first;
    for (size_t at = first; at < field.size();) {
        size_t n = field.size() - at < MORE_PER_PIECE ? field.size() - at : MORE_PER_PIECE;
        *out++ = static_cast<uint8_t>(n + 1);
        *out++ = DBF_CONTINUATION;
        std::memcpy(out, field.data() + at, n);
        out += n;
        at += n;
    }
    return out;
}

// The first pass only adds up sizes, so a record that is too long is refused before anything is
// written; the second pass then needs no checks.
dbf_record_size dbf_put_fields(std::span<const std::string_view> fields, std::span<uint8_t> out) {
    size_t count = fields.size();
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        length += dbf_field_size(fields[i].size());
        if (length > DBF_MAX_RECORD || length > out.size()) return {0, true};
    }
    uint8_t* at = out.data();
    for (size_t i = 0; i < count; ++i)
        at = dbf_put_field(at, fields[i]);
    return {length, false};
}

dbf_fields_read dbf_read_fields(std::span<const uint8_t> data, std::vector<std::string>& fields) {
    dbf_fields_read r;
    dbf_piece_reader pieces(data);
    dbf_piece piece, previous;
    bool joined = false; // the current field has taken a further piece
    while (pieces.next(piece)) {
        r.damaged = r.damaged || piece.cut;
        auto bytes = reinterpret_cast<const char*>(piece.bytes.data());
        if (r.count > 0 && dbf_continues(previous, piece)) {
            // dbf_continues has made sure that the piece is not empty, so leaving out the
            // continuation byte cannot make the size wrap.
            fields[r.count - 1].append(bytes + 1, piece.bytes.size() - 1);
            // Counted at the first join only, so a field of four pieces adds one.
            if (!joined) ++r.continued;
            joined = true;
        } else {
            // Strings from earlier records are reused and may remain beyond r.count, so callers
            // must go by the count and not by fields.size().
            if (fields.size() == r.count) fields.emplace_back();
            fields[r.count++].assign(bytes, piece.bytes.size());
            joined = false;
        }
        // The next piece is compared with this piece, not with the joined field, so a chain goes
        // on only while each piece is a full 255 bytes.
        previous = piece;
    }
    return r;
}
