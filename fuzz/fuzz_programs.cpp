// quillet and spoolet whole, from the command line to the summary, on a
// fuzzed command line and fuzzed files in a scratch folder (drive C:). Any
// run ends in one of the three ways a user can meet (summary, usage screen,
// failure line), never in a panic, and never changes a file it reads.
//
// Input: a byte choosing the program (bit 0: spoolet), the command tail up
// to a zero byte (words at blanks), then files, each a name byte (an entry
// of NAMES), a length of two bytes (low first) and that many bytes.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "localfs/dos_internal.h"
#include "quillet.h"
#include "spoolet.h"

namespace {

constexpr const char* NAMES[] = {"D.TXT", "D.DBF", "D.LAB",     "E.TXT",
                                 "E.DBF", "d.txt", "SUB/D.TXT", "SUB/D.DBF"};
constexpr size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

using folder = std::map<std::string, std::string>; // relative name -> bytes

folder snapshot() {
    folder f;
    const std::string root = fuzz_temp_path("");
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().string().substr(root.size());
        f[name] = fuzz_read_temp(name.c_str());
    }
    return f;
}

// The arguments after the program's name: words of the tail at blanks.
std::vector<std::string> tail_words(const uint8_t*& at, const uint8_t* end) {
    std::vector<std::string> words{"program", ""};
    for (; at < end && *at != 0; ++at) {
        if (*at == ' ')
            words.emplace_back();
        else
            words.back() += static_cast<char>(*at);
    }
    if (at < end) ++at;
    return words;
}

void write_files(const uint8_t* at, const uint8_t* end) {
    ::mkdir(fuzz_temp_path("SUB").c_str(), 0755);
    while (end - at >= 3) {
        const char* name = NAMES[at[0] % NAME_COUNT];
        size_t length = at[1] | static_cast<size_t>(at[2]) << 8;
        at += 3;
        if (length > static_cast<size_t>(end - at)) length = static_cast<size_t>(end - at);
        fuzz_write_temp(name, at, length);
        at += length;
    }
}

// The name of a full name's file relative to the scratch folder; empty when
// it names nothing there.
std::string relative_name(const char* full) {
    static dos_host_name host_name;
    if (full[0] == 0 || dos_map_name(full + 5, NAME_EXISTING, &host_name) != 0) return "";
    const std::string root = fuzz_temp_path("");
    const std::string path = std::filesystem::path(host_name.path).lexically_normal().string();
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : "";
}

void close_if_open(channel& c) {
    if (c) io_close(c);
    c = nullptr;
}

void check_ending(const std::string& console, int status, const std::string& last_usage_line) {
    if (console.find("*** PANIC ***") != std::string::npos) __builtin_trap();
    switch (status) {
    case 0:
        if (!fuzz_ends_with(console, " records O.K.\r\n")) __builtin_trap();
        break;
    case 1:
        if (!fuzz_ends_with(console, last_usage_line + "\r\n")) __builtin_trap();
        break;
    case 3:
        if (!fuzz_ends_with(console, "\r\nProgram terminated abnormally\r\n")) __builtin_trap();
        break;
    default:
        __builtin_trap();
    }
}

// A file the program reads is left as it was.
void check_kept(const folder& before, const char* full) {
    const std::string name = relative_name(full);
    auto it = before.find(name);
    if (it != before.end() && fuzz_read_temp(name.c_str()) != it->second) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_start_library(argc, argv);
    fuzz_confine_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool spoolet = data[0] & 1;
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    std::vector<std::string> words = tail_words(at, end);
    write_files(at, end);
    fuzz_set_command_line(words);

    const folder before = snapshot();
    quill = {};
    spool = {};
    textbuf.read_pos = textbuf.end_pos = 0;
    dbbuf.read_pos = dbbuf.end_pos = 0;
    fuzz_take_console();
    if (setjmp(*fuzz_exit_point()) == 0) {
        if (spoolet)
            spoolet_main();
        else
            quillet_main();
    }
    // A failure may leave channels open; the next run starts with none.
    for (channel* c : {&quill.input, &quill.output, &spool.input, &spool.output, &spool.labels})
        close_if_open(*c);

    const std::string console = fuzz_take_console();
    const std::string tool = spoolet ? "spoolet" : "quillet";
    if (console.compare(0, tool.size() + 1, tool + " ") != 0) __builtin_trap();
    check_ending(console, fuzz_exit_status(),
                 spoolet ? "-Q' would add ' as quote characters"
                         : "-Q' would strip ' as quote characters");
    if (fuzz_exit_status() == 1 || console.find(" failed - In use\r\n") != std::string::npos) {
        if (snapshot() != before) __builtin_trap();
    }
    if (spoolet) {
        check_kept(before, spool.opt.input_name);
    } else {
        check_kept(before, quill.opt.input_name);
        check_kept(before, quill.opt.label_name);
    }
    fuzz_clear_temp();
    return 0;
}
