#include "db_text.h"

db_text_decoder::db_text_decoder(const text_choice& t) {
    if (!t.raw) codec_ = text_codec::open("UTF-8", t.encoding);
}

bool db_text_decoder::unchanged(std::span<const uint8_t> bytes) const {
    if (!codec_) return true;
    return codec_->ascii_same() &&
           is_ascii(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool db_text_decoder::decode(const std::string& in, std::string& out) {
    if (!codec_ || (codec_->ascii_same() && is_ascii(in))) {
        out = in;
        return true;
    }
    out.clear();
    bool clean = true;
    std::string_view rest = in;
    for (;;) {
        size_t bad = codec_->convert(rest, out);
        if (bad == std::string::npos) return clean;
        clean = false;
        out += "\xEF\xBF\xBD";
        rest.remove_prefix(bad + 1);
    }
}

db_text_encoder::db_text_encoder(const text_choice& t, bool lossy)
    : raw_(t.raw), lossy_(lossy), encoding_(t.encoding) {
    if (!raw_) codec_ = text_codec::open(t.encoding, "UTF-8");
}

std::string db_text_encoder::encode(std::string_view in, std::string& out, size_t& at) {
    if (raw_ || (codec_->ascii_same() && is_ascii(in))) {
        out.assign(in);
        return "";
    }
    at = utf8_invalid_at(in);
    if (at != std::string::npos) return "invalid UTF-8";
    out.clear();
    size_t done = 0;
    for (;;) {
        size_t bad = codec_->convert(in.substr(done), out);
        if (bad == std::string::npos) return "";
        size_t len = 0;
        char32_t c = utf8_decode(in, done + bad, len);
        if (!lossy_) {
            at = done + bad;
            return code_point_name(c) + " has no form in " + encoding_;
        }
        out += '?';
        ++replaced_;
        done += bad + len;
    }
}
