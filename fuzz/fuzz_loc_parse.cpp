// loc_parse: a name, a default name and a default path from the input.
// A resolved name never exceeds 78 characters and is upper case where the
// upper-case table says so.
#include "localfs/loc.h"
#include "runtime/chartab.h"
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string parts[3];
    int n = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size && n < 3; ++i) {
        if (i == size || data[i] == 0) {
            parts[n++].assign(reinterpret_cast<const char*>(data + start), i - start);
            start = i + 1;
        }
    }
    const char* def = n > 1 ? parts[1].c_str() : nullptr;
    const char* path = n > 2 ? parts[2].c_str() : "C:\\WORK\\";
    char out[123 + 16];
    std::memset(out, 0x5A, sizeof out);
    name_parts np{5, 0, 0, 0, 0, 0};
    err_t r = loc_parse(parts[0].c_str(), def, path, out, &np);
    if (r == 0) {
        size_t len = std::strlen(out);
        if (len > 78) __builtin_trap();
        if (np.drive > 2 || np.dir > 64 || np.name > 8 || np.ext > 4) __builtin_trap();
        if (np.drive + np.dir + np.name + np.ext != len) __builtin_trap();
        if (np.ext != 0 && out[len - np.ext] != '.') __builtin_trap();
        if (np.dir != 0 && out[np.drive + np.dir - 1] != '\\') __builtin_trap();
        for (size_t i = 0; i < len; ++i)
            if (upper_of(out[i]) != out[i]) __builtin_trap();
    } else {
        // A refused name leaves the output and the parts as they were.
        if (np.prefix != 5 || np.drive || np.dir || np.name || np.ext || np.flags) __builtin_trap();
        for (size_t i = 0; i < 123; ++i)
            if (out[i] != 0x5A) __builtin_trap();
    }
    for (size_t i = 123; i < sizeof out; ++i)
        if (out[i] != 0x5A) __builtin_trap();
    return 0;
}
