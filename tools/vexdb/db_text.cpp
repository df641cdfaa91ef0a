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
