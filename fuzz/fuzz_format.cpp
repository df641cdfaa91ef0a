// format_text: a format and an argument list from the input; the output
// must stay inside its area and the count must not exceed it.
#include "runtime/format.h"
#include <cstring>
#include <string>
#include <vector>

// The first input byte is the output area's size, 0 to 255; the format follows up to a zero byte,
// and the rest is read as at most 16 arguments. A broken promise ends in a trap, which the fuzzer
// reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint16_t area = data[0];
    ++data, --size;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t flen = zero ? static_cast<size_t>(zero - data) : size;
    std::string fmt(reinterpret_cast<const char*>(data), flen);
    std::vector<std::string> texts;
    // The arguments are made from c_str() pointers into these strings. Without the reserve, growth
    // could move short strings and leave those pointers dangling; the limit of 16 arguments keeps
    // within it.
    texts.reserve(16);
    std::vector<fmt_arg> args;
    size_t i = zero ? flen + 1 : size;
    while (i < size && args.size() < 16) {
        uint8_t kind = data[i++] % 3;
        if (kind == 0 && i + 2 <= size) {
            args.push_back(fmt_pack(static_cast<uint16_t>(data[i] | data[i + 1] << 8)));
            i += 2;
        } else if (kind == 1 && i + 4 <= size) {
            uint32_t v =
                data[i] | data[i + 1] << 8 | data[i + 2] << 16 | uint32_t(data[i + 3]) << 24;
            args.push_back(fmt_pack(fmt_long(v)));
            i += 4;
        } else if (kind == 2) {
            size_t n = 0;
            while (i + n < size && data[i + n] != 0 && n < 64)
                ++n;
            texts.emplace_back(reinterpret_cast<const char*>(data + i), n);
            args.push_back(fmt_pack(texts.back().c_str()));
            // Steps over the text and the byte that ended it; after a text stopped at 64 bytes,
            // that skipped byte need not be zero.
            i += n + 1;
        } else {
            break;
        }
    }
    // The 16 extra bytes are a guard: format_list is told only of area, so any change in them
    // shows a write past it.
    std::vector<char> out(area + 16, '\x5A');
    uint16_t n = format_list(out.data(), area, fmt.c_str(), fmt_args(args.data(), args.size()));
    if (n > area) __builtin_trap();
    for (size_t k = area; k < out.size(); ++k)
        if (out[k] != '\x5A') __builtin_trap();
    char buf[64];
    std::memset(buf, 0x5A, sizeof buf);
    // Only 32 of the 64 bytes are offered, room for 31 characters and the terminator; the other
    // half is the guard.
    uint16_t m = str_format_list(buf, 32, fmt.c_str(), fmt_args(args.data(), args.size()));
    if (m > 31 || buf[m] != 0) __builtin_trap();
    for (size_t k = 32; k < sizeof buf; ++k)
        if (buf[k] != 0x5A) __builtin_trap();
    return 0;
}
