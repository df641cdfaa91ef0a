// The command-line step both converters share: fetch, fold and parse the
// command line, show the usage screen, check the options and complete the
// file names against the tool's default extensions.
#pragma once
#include "io/fs.h"
#include <cstdint>
#include <initializer_list>
#include <span>

constexpr const char* TOOL_VERSION = "V1.00F (14 Mar 94)";
constexpr uint16_t NODE_PREFIX_BYTES = 5; // "LOC::" ahead of every full name

struct tool_defaults {
    const char* input_ext;  // e.g. ".TXT"
    const char* output_ext; // e.g. ".DBF"
    const char* label_ext;  // ".LAB"
};

struct tool_options {
    fs_name input_name;
    fs_name output_name;
    fs_name label_name; // empty: no -L
    bool quote_flag;
    uint8_t quote_char; // 0x22 unless -Q names one
    uint8_t delimiter;  // 0x2C unless -D names one
};

// Fills out from the command line. A line the parser refuses, or one
// without a file name, prints usage (one line each) and ends with status 1;
// a failed check ends through fatal_error with status 3.
void parse_tool_options(const tool_defaults& d, std::span<const char* const> usage,
                        tool_options* out);
// Ends the program through fatal_error with step and "In use" when the file
// about to be created, name, is one host file with any of others (the files
// the program reads or creates besides; empty names, no file, are skipped). Called
// before any file is created, so that nothing is touched.
void refuse_same_file(const char* step, const char* name,
                      std::initializer_list<const char*> others);
// "<tool> V1.00F (14 Mar 94) <notice>".
void print_sign_on(const char* tool_name);
// The full name without its node prefix: what every message shows.
const char* display_name(const char* full);
// Prints each line and ends the program with status 1.
[[noreturn]] void show_usage(std::span<const char* const> usage);
