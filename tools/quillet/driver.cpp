// quillet's main sequence, its command line and the program-wide state.
#include "io/dev.h"
#include "localfs/loc.h"
#include "quillet.h"
#include "runtime/exit.h"
#include "startup/failure.h"
#include "text/console.h"

// Runs one conversion from start to exit: options are parsed into the shared state, the output
// file is created and given its header and optional labels, then the text file's records are
// converted behind them. The label step and the text step take turns with one input channel, so
// the first closes it before the second opens it. A failed open ends the program on the spot, so
// the steps hand back no status.
quillet_state quill;

namespace {

constexpr tool_defaults defaults{".TXT", ".DBF", ".LAB"};

constexpr const char* usage_lines[] = {
    "",
    "Usage: [-Q[char]] [-Dchar]",
    "       [-Lfilename[.lab]] [-Ofilename[.dbf]] filename[.txt]",
    "",
    "-Qchar             Strip quotes char from text fields (optional)",
    "-Dchar             Specify the delimiter as char (optional)",
    "-Lfilename[.lab]   The name of a label file (optional)",
    "-Ofilename[.dbf]   The name of the output file (optional)",
    "filename[.txt]     The name of the input file",
    "",
    "A label file should be a plain text file with one label",
    "per line. Blank lines will be treated as blank labels.",
    "Any blank lines at the end of the file will be ignored.",
    "",
    "-D:  specifies the delimiter to be :",
    "-D^i specifies tab delimiters",
    "",
    "-Q on its own will strip \" as quote characters",
    "-Q' would strip ' as quote characters",
};

void parse_command_line() {
    parse_tool_options(defaults, usage_lines, &quill.opt);
}

} // namespace

void quillet_main() {
    print_sign_on("quillet");
    parse_command_line();
    print_line("Converting %s to %s", display_name(quill.opt.input_name),
               display_name(quill.opt.output_name));
    // Replacing the text or the label file would lose what is to be read.
    refuse_same_file("Creating output file", quill.opt.output_name,
                     {quill.opt.input_name, quill.opt.label_name});
    // Comes before the header step, which writes to this channel. The text file is opened only
    // afterwards, so if that fails the output already holds the header and any labels record.
    err_t r = io_open(&quill.output, quill.opt.output_name, mode_replace | mode_update);
    if (r < 0) fatal_error("Creating output file", r);
    write_header_and_labels();
    r = io_open(&quill.input, quill.opt.input_name, mode_text_stream);
    if (r < 0) fatal_error("Opening input file", r);
    convert_text();
    io_close(quill.input);
    quill.input = nullptr;
    io_close(quill.output);
    quill.output = nullptr;
    // The labels record is not counted, as write_record leaves the counter alone; being 16 bits
    // wide, it shows 65537 data records as 1.
    print_line("Converted %u records O.K.", quill.record_count);
    // quillet_main is declared noreturn, so control must not come back from this call.
    lib_exit(0);
}
