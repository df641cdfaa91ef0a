#include "charset_guess.h"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <optional>
#include <uchardet/uchardet.h>

#include "text_codec.h"

namespace {

struct uchardet_closer {
    void operator()(uchardet* u) const { uchardet_delete(u); }
};

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The byte order of UTF-16 text without a mark: text that is mostly
// Latin letters has a zero byte in every other place.
const char* utf16_order(std::string_view s) {
    size_t even = 0, odd = 0;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        even += s[i] == '\0';
        odd += s[i + 1] == '\0';
    }
    return even > odd ? "UTF-16BE" : "UTF-16LE";
}

// The sample as UTF-8 through iconv; nullopt when it does not convert.
std::optional<std::string> decoded(std::string_view sample, const char* encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char* src = const_cast<char*>(sample.data());
    size_t left = sample.size();
    char chunk[4096];
    bool ok = true;
    while (left > 0 && ok) {
        char* dst = chunk;
        size_t room = sizeof chunk;
        ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) || errno == E2BIG;
        out.append(chunk, static_cast<size_t>(dst - chunk));
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

// Western text that reads the same in Windows-1252 is taken as that: the
// guesses for short texts wander among the ISO 8859 sets that agree on it.
// Bytes 80 to 9F, control characters in those sets that no text holds,
// are letters and signs in Windows-1252 and left out of the comparison.
std::string western(const std::string& guess, std::string_view sample) {
    if (guess.starts_with("UTF") || guess == "WINDOWS-1252") return guess;
    if (!decoded(sample, "WINDOWS-1252")) return guess;
    std::string rest;
    for (char c : sample)
        if (static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) > 0x9F) rest += c;
    auto as_guessed = decoded(rest, guess.c_str());
    auto as_1252 = decoded(rest, "WINDOWS-1252");
    return as_guessed && as_1252 && *as_guessed == *as_1252 ? "WINDOWS-1252" : guess;
}

} // namespace

std::string encoding_key(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != '-' && c != '_') out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return out;
}

bool utf8_valid_start(std::string_view s, bool whole) {
    if (!whole) {
        // Drop a lead byte and its followers at the very end when the
        // sequence would go on past it.
        for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
            unsigned char c = static_cast<unsigned char>(s[s.size() - back]);
            if ((c & 0xC0) == 0x80) continue;
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (len > back) s.remove_suffix(back);
            break;
        }
    }
    return utf8_invalid_at(s) == std::string_view::npos;
}

std::string guess_charset(std::string_view sample, bool whole) {
    if (starts_with(sample, "\xEF\xBB\xBF")) return "UTF-8";
    if (starts_with(sample, std::string_view("\xFF\xFE\0\0", 4)) ||
        starts_with(sample, std::string_view("\0\0\xFE\xFF", 4)))
        return "UTF-32";
    if (starts_with(sample, "\xFF\xFE") || starts_with(sample, "\xFE\xFF")) return "UTF-16";
    if (utf8_valid_start(sample, whole)) return "UTF-8";
    // No text in a single-byte encoding holds zero bytes.
    if (sample.find('\0') != std::string_view::npos) return utf16_order(sample);
    std::unique_ptr<uchardet, uchardet_closer> u(uchardet_new());
    if (!u || uchardet_handle_data(u.get(), sample.data(), sample.size()) != 0) return "";
    uchardet_data_end(u.get());
    const char* found = uchardet_get_charset(u.get());
    return found && *found ? western(found, sample) : "";
}

std::string utf16_with_order(const std::string& name, std::string_view sample) {
    if (encoding_key(name) != "UTF16") return name;
    if (starts_with(sample, "\xFF\xFE") || starts_with(sample, "\xFE\xFF")) return "UTF-16";
    return utf16_order(sample);
}
