/*
 * Text passes between the database's encoding and UTF-8 through a codec that is opened only when
 * the choice is not raw; with none, bytes are taken as they are. The string conversions ask
 * unchanged() first, so plain ASCII is copied where the encoding keeps it. Decoding puts U+FFFD
 * for what fails and goes on, while encoding stops with a reason and an offset or, when lossy,
 * writes ?. The put_ methods write straight into the caller's memory and leave the other encodings
 * to the string conversions.
 */
#include "db_text.h"

#include <cstring>

#include "shown_text.h"

db_text_decoder::db_text_decoder(const text_choice& t) {
    if (!t.raw) codec_ = text_codec::open("UTF-8", t.encoding);
}

bool db_text_decoder::unchanged(std::span<const uint8_t> bytes) const {
    if (!codec_) return true;
    return codec_->ascii_same() &&
           is_ascii(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool db_text_decoder::decode(std::string_view in, std::string& out) {
    if (unchanged(in)) {
        out.assign(in);
        return true;
    }
    out.clear();
    return append(in, out);
}

bool db_text_decoder::append(std::string_view in, std::string& out) {
    if (unchanged(in)) {
        out.append(in);
        return true;
    }
    // The caller's own text may stand before this place: the second look at the UTF-8 below starts
    // here and leaves that text alone.
    size_t from = out.size();
    bool clean = true;
    for (std::string_view rest = in;;) {
        size_t bad = codec_->convert(rest, out);
        if (bad == std::string::npos) break;
        clean = false;
        out += "\xEF\xBF\xBD";
        // One byte is skipped, not a whole sequence: with the fault at 1 of 3 bytes, the third is
        // tried again as a start.
        rest.remove_prefix(bad + 1);
    }
    // iconv's UTF-8 is looked at again: what is not UTF-8 becomes U+FFFD.
    if (!codec_->checks_utf8() &&
        utf8_invalid_at(std::string_view(out).substr(from)) != std::string::npos) {
        out.replace(from, std::string::npos, utf8_replaced(std::string_view(out).substr(from)));
        clean = false;
    }
    return clean;
}

// With a codec the CP850 tables are used whatever the encoding, so puts_directly() must have been
// true. Without one the run is copied whole, the bytes between the fields too: "ab" at 0 and "c"
// at 3 make n = 4.
char* db_text_decoder::put_run_at(std::span<std::string_view> fields, char* out) const {
    if (codec_) return cp850_put_utf8_run(fields, out);
    if (fields.empty()) return out;
    // Kept apart from fields[0], which the loop below points into out while the others still need
    // the old start.
    const char* first = fields[0].data();
    size_t n = static_cast<size_t>(fields.back().data() + fields.back().size() - first);
    std::memcpy(out, first, n);
    for (std::string_view& f : fields)
        f = std::string_view(out + (f.data() - first), f.size());
    return out + n;
}

db_text_encoder::db_text_encoder(const text_choice& t, bool lossy)
    : lossy_(lossy), encoding_(t.encoding) {
    if (!t.raw) codec_ = text_codec::open(t.encoding, "UTF-8");
}

std::string db_text_encoder::encode(std::string_view in, std::string& out, size_t& at) {
    out.clear();
    if (unchanged(in)) {
        out.assign(in);
        return "";
    }
    // Through the tables most text converts whole; after a fault it is
    // looked at again from the start, so that the first byte of invalid
    // UTF-8 is named before a character the encoding lacks.
    if (codec_->checks_utf8()) {
        if (codec_->convert(in, out) == std::string::npos) return "";
        // The failed try has left its converted beginning here, and slow_encode appends from the
        // start again.
        out.clear();
    }
    return slow_encode(in, out, at);
}

char* db_text_encoder::put_counted_at(std::span<const std::string_view> fields, char* out) const {
    return codec_ && codec_->utf8_to_cp850() ? utf8_put_cp850_pieces(fields, out) : nullptr;
}

std::string db_text_encoder::slow_encode(std::string_view in, std::string& out, size_t& at) {
    at = utf8_invalid_at(in);
    if (at != std::string::npos) return "invalid UTF-8";
    size_t done = 0;
    for (;;) {
        size_t bad = codec_->convert(in.substr(done), out);
        if (bad == std::string::npos) return "";
        uint32_t c = 0;
        size_t len = utf8_decode(in.data() + done + bad, in.size() - done - bad, &c);
        if (!lossy_) {
            at = done + bad;
            return code_point_name(c) + " has no form in " + encoding_;
        }
        out += '?';
        ++replaced_;
        // bad counts from done, not from the start of in: for "a", a three-byte character the
        // encoding lacks and "b", bad is 1 and len 3, so done goes from 0 to 4, at "b".
        done += bad + len;
    }
}
