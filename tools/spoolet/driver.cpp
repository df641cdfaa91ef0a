// spoolet's command line, main sequence and program-wide state.
#include "spoolet.h"

#include "io/dev.h"
#include "localfs/loc.h"
#include "runtime/exit.h"
#include "startup/failure.h"
#include "text/console.h"
#include "tools/common/tool_options.h"

spoolet_state spool;

namespace {

constexpr uint16_t TEXT_MODE = mode_replace | mode_text_stream | mode_update; // 0x112
constexpr uint16_t DATABASE_MODE = mode_open_existing | mode_stream;          // 0

constexpr const char* usage_lines[] = {
    "",
    "Usage: [-Q[char]] [-Dchar]",
    "",
    "-Qchar             Add quote chars to all fields (optional)",
    "-Dchar             Specify the delimiter as char (optional)",
    "-Lfilename[.lab]   The name of a label file (optional)",
    "-Ofilename[.txt]   The name of the output file (optional)",
    "filename[.dbf]     The name of the input file",
    "",
    "The label file created if -L is specified is suitable",
    "for use with quillet.exe.",
    "",
    "-D:  specifies the delimiter to be :",
    "-D^i specifies tab delimiters",
    "",
    "-Q  on its own will add \" as quote characters",
    "-Q' would add ' as quote characters",
};

constexpr tool_defaults spoolet_defaults = {".DBF", ".TXT", ".LAB"};

void parse_command_line() {
    parse_tool_options(spoolet_defaults, usage_lines, &spool.opt);
}

} // namespace

void spoolet_main() {
    print_sign_on("spoolet");
    parse_command_line();
    print_line("Converting %s to %s", display_name(spool.opt.input_name),
               display_name(spool.opt.output_name));
    // No file may be created over the database file or over another one it
    // creates: the label file is checked now too, though it is created only
    // when a labels record turns up.
    refuse_same_file("Creating output file", spool.opt.output_name, {spool.opt.input_name});
    refuse_same_file("Creating label file", spool.opt.label_name,
                     {spool.opt.input_name, spool.opt.output_name});
    // The text file comes first: it exists, emptied, even when the
    // database file cannot be opened.
    err_t e = io_open(&spool.output, spool.opt.output_name, TEXT_MODE);
    if (e < 0) fatal_error("Creating output file", e);
    e = io_open(&spool.input, spool.opt.input_name, DATABASE_MODE);
    if (e < 0) fatal_error("Opening input file", e);
    empty_output();
    walk_records();
    io_close(spool.input);
    spool.input = nullptr;
    flush_output();
    io_close(spool.output);
    spool.output = nullptr;
    print_line("Converted %u records O.K.", spool.record_count);
    lib_exit(0);
}
