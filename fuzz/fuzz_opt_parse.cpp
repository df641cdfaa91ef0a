// opt_parse: a list of option letters and types and a command line from the input.
// Values must lie inside the caller's buffer, within the line's length.
#include "text/cmdline.h"
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!zero) return 0;
    std::string spec(reinterpret_cast<const char*>(data), static_cast<size_t>(zero - data));
    if (spec.size() > 60) return 0;
    size_t rest = size - spec.size() - 1;
    char line[300];
    size_t len = rest < sizeof line - 1 ? rest : sizeof line - 1;
    std::memcpy(line, zero + 1, len);
    line[len] = 0;
    size_t real_len = std::strlen(line);

    // One slot per entry of the option list, of the kind its type asks for.
    std::vector<opt_slot> slots;
    int16_t nums16[32] = {};
    int32_t nums32[32] = {};
    value_list lists[33] = {};
    char* values[33][4] = {};
    size_t k = 0;
    for (size_t i = 0; i + 1 < spec.size() + 1 && k < 32; i += 3, ++k) {
        char type = i + 1 < spec.size() ? spec[i + 1] : '!';
        if (type == '$')
            slots.push_back(opt_place(&nums32[k]));
        else if (type == '*') {
            lists[k] = {0, static_cast<int16_t>(1 + (k % 3)), values[k]};
            slots.push_back(opt_place(&lists[k]));
        } else
            slots.push_back(opt_place(&nums16[k]));
        if (i + 2 >= spec.size() || spec[i + 2] != ',') break;
    }
    lists[32] = {0, 4, values[32]};
    slots.push_back(opt_place(&lists[32]));
    err_t r = opt_parse_list(line, spec.c_str(), std::span<const opt_slot>(slots));
    if (r == 0) {
        for (auto& l : lists) {
            for (int16_t v = 0; v < l.count; ++v) {
                char* p = l.values[v];
                if (p < line || p + std::strlen(p) > line + real_len) __builtin_trap();
            }
        }
    }
    return 0;
}
