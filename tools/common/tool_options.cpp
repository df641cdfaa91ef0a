// The command-line step of both converters.
#include "tools/common/tool_options.h"
#include "localfs/loc.h"
#include "runtime/chartab.h"
#include "runtime/exit.h"
#include "runtime/str.h"
#include "startup/failure.h"
#include "text/cmdline.h"
#include "text/console.h"

namespace {

// The notice names no owner but the tool's own trade.
constexpr const char* SIGN_ON_FORMAT = "%s database conversion utility";

char command_line[CMD_LINE_AREA];

// Value lists of the options "L*,O*,Q*,D*" and of the words
// that are not options, capacity 1 each.
struct parsed_line {
    char* label_value;
    char* output_value;
    char* quote_value;
    char* delimiter_value;
    char* file_value;
    value_list label{0, 1, &label_value};
    value_list output{0, 1, &output_value};
    value_list quote{0, 1, &quote_value};
    value_list delimiter{0, 1, &delimiter_value};
    value_list file{0, 1, &file_value};
};

void resolve(const char* name, const char* def, fs_name& out, const char* failure) {
    if (fs_parse(name, def, out, nullptr) < 0) fatal_error(failure, 0);
}

void check_output(const parsed_line& p, const tool_defaults& d, tool_options* out) {
    if (p.output.count == 0) {
        // The input's drive, directory and base name with the output extension.
        resolve(d.output_ext, out->input_name, out->output_name, "Invalid output file name");
        return;
    }
    if (str_length(p.output_value) == 0) fatal_error("Expected a filename after -O", 0);
    resolve(p.output_value, d.output_ext, out->output_name, "Invalid output file name");
}

void check_label(const parsed_line& p, const tool_defaults& d, tool_options* out) {
    out->label_name[0] = '\0';
    if (p.label.count == 0) return;
    if (str_length(p.label_value) == 0) fatal_error("Expected a filename after -L", 0);
    resolve(p.label_value, d.label_ext, out->label_name, "Invalid label file name");
}

void check_quote(const parsed_line& p, tool_options* out) {
    out->quote_flag = false;
    out->quote_char = '"';
    if (p.quote.count == 0) return;
    out->quote_flag = true;
    uint16_t n = str_length(p.quote_value);
    if (n > 1) fatal_error("Expected only one character after -Q", 0);
    if (n == 1) out->quote_char = static_cast<uint8_t>(p.quote_value[0]);
}

void check_delimiter(const parsed_line& p, tool_options* out) {
    out->delimiter = ',';
    if (p.delimiter.count == 0) return;
    const char* v = p.delimiter_value;
    uint16_t n = str_length(v);
    if (n == 1) {
        out->delimiter = static_cast<uint8_t>(v[0]);
        return;
    }
    if (n != 2 || v[0] != '^') fatal_error("Expected only one character after -D", 0);
    if (!(class_of(v[1]) & CLS_LETTER) && v[1] != '@')
        fatal_error("Expected a letter after -D^", 0);
    // ^A..^Z name the control characters 1..26, ^@ names 0.
    out->delimiter = static_cast<uint8_t>(static_cast<uint8_t>(upper_of(v[1])) - 64);
}

} // namespace

void show_usage(std::span<const char* const> usage) {
    for (const char* line : usage)
        print_line("%s", line);
    lib_exit(1);
}

void parse_tool_options(const tool_defaults& d, std::span<const char* const> usage,
                        tool_options* out) {
    // A tail too long for the buffer is refused like any line that does not fit.
    if (cmd_fetch(command_line, sizeof command_line) < 0) show_usage(usage);
    str_fold(command_line);
    parsed_line p;
    if (opt_parse(command_line, "L*,O*,Q*,D*", &p.label, &p.output, &p.quote, &p.delimiter,
                  &p.file) != 0 ||
        p.file.count == 0)
        show_usage(usage);

    resolve(p.file_value, d.input_ext, out->input_name, "Invalid input file name");
    check_output(p, d, out);
    check_label(p, d, out);
    check_quote(p, out);
    check_delimiter(p, out);
}

void refuse_same_file(const char* step, const char* name,
                      std::initializer_list<const char*> others) {
    if (name[0] == '\0') return;
    for (const char* other : others)
        if (other[0] != '\0' && loc_same_file(name, other)) fatal_error(step, E_IN_USE);
}

void print_sign_on(const char* tool_name) {
    char format[64];
    // The tool's name is fixed text of the line; the version is its one %s.
    str_concat_list(format, sizeof format, {tool_name, " ", SIGN_ON_FORMAT});
    print_line(format, TOOL_VERSION);
}

const char* display_name(const char* full) {
    // Names shorter than the prefix are shown as they are rather than read past.
    return str_length(full) >= NODE_PREFIX_BYTES ? full + NODE_PREFIX_BYTES : full;
}
