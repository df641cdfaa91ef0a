// The tools' command-line step on any command tail: the input, cut at its
// zero bytes, gives the arguments. The step either fills the options with
// full names (node prefix first, inside their buffers), or ends through
// the usage screen (status 1) or a failure line (status 3), and nothing else.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/common/tool_options.h"

namespace {

constexpr tool_defaults defaults{".TXT", ".DBF", ".LAB"};
constexpr const char* usage[] = {"", "Usage: the test's own"};
const std::string USAGE_SCREEN = "\r\nUsage: the test's own\r\n";
const std::string TERMINATED = "Program terminated abnormally\r\n";

bool full_name(const fs_name& name) {
    return strnlen(name, sizeof name) < sizeof name && std::strncmp(name, "LOC::", 5) == 0;
}

tool_options options;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_start_library(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400) return 0; // past 255 bytes every tail is refused alike
    std::vector<std::string> words{"tool"};
    words.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    fuzz_set_command_line(words);

    fuzz_take_console();
    options = {};
    bool returned = false;
    if (setjmp(*fuzz_exit_point()) == 0) {
        parse_tool_options(defaults, usage, &options);
        returned = true;
    }
    const std::string console = fuzz_take_console();
    if (returned) {
        if (!console.empty()) __builtin_trap();
        if (!full_name(options.input_name) || !full_name(options.output_name)) __builtin_trap();
        if (options.label_name[0] != 0 && !full_name(options.label_name)) __builtin_trap();
        if (!options.quote_flag && options.quote_char != '"') __builtin_trap();
        return 0;
    }
    switch (fuzz_exit_status()) {
    case 1:
        if (console != USAGE_SCREEN) __builtin_trap();
        break;
    case 3:
        if (console.compare(0, 2, "\r\n") != 0 ||
            !fuzz_ends_with(console, " failed\r\n" + TERMINATED))
            __builtin_trap();
        break;
    default:
        __builtin_trap();
    }
    return 0;
}
