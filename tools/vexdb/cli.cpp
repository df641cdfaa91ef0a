/*
 * Fills a shared_options from the command line and words usage failures alike for the commands.
 * take_shared_option stores one option at a time while getopt_long runs; afterwards
 * finish_shared_options takes the files from where optind was left. A failed check there goes
 * through usage_failure, which prints it and gives exit_usage for the caller to pass on.
 */
#include "cli.h"

#include "charset/cp850_utf8.h"
#include "file_io.h"
#include "text_codec.h"

int usage_failure(const std::string& command, const std::string& what) {
    std::string text = "vexdb: " + (command.empty() ? "" : command + ": ") + what + "\n";
    text += "Try 'vexdb " + (command.empty() ? "" : command + " ") + "--help'.\n";
    put_standard_error(text);
    return exit_usage;
}

int print_help(const char* text) {
    put_standard_output(text);
    return exit_ok;
}

std::string check_text_choice(const text_choice& t) {
    if (t.raw && t.encoding_given) return "--encoding and --raw exclude each other";
    // Opening a converter is the test of the name; with --raw the encoding is not tested.
    if (!t.raw && !text_codec::open("UTF-8", t.encoding))
        return "unknown encoding '" + t.encoding + "'";
    return "";
}

bool parse_delimiter(const char* arg, std::string& delimiter) {
    std::string d = arg;
    if (d == "\\t") d = "\t"; // -d '\t': a tab
    uint32_t c = 0;
    size_t length = utf8_decode(d.data(), d.size(), &c);
    // The one decoded character must fill the whole argument: "ab" decodes to length 1 but has
    // size 2, so it fails and delimiter keeps its old value.
    if (length == 0 || length != d.size() || d == "\"" || d == "\r" || d == "\n") return false;
    delimiter = d;
    return true;
}

int empty_value_failure(const std::string& command, const std::string& option) {
    return usage_failure(command, "option '" + option + "' needs a value that is not empty");
}

int not_applicable_failure(const std::string& command, const std::string& option,
                           const std::string& where) {
    return usage_failure(command, "option '" + option + "' applies to " + where + " only");
}

int take_shared_option(const std::string& command, int c, const char* arg, shared_options& o) {
    switch (c) {
    case 'd':
        if (!parse_delimiter(arg, o.delimiter))
            return usage_failure(command,
                                 "the delimiter must be one character other than \" CR LF");
        o.delimiter_given = true;
        return exit_ok;
    case opt_encoding:
        if (*arg == '\0') return empty_value_failure(command, "--encoding");
        o.text.encoding = arg;
        o.text.encoding_given = true;
        return exit_ok;
    case opt_raw:
        o.text.raw = true;
        return exit_ok;
    case 'q':
        o.quiet = true;
        return exit_ok;
    case 'h':
        o.help = true;
        return exit_ok;
    }
    return not_shared;
}

int finish_shared_options(const std::string& command, int argc, char** argv, shared_options& o) {
    // With argc 5 and optind 3 two files are left: 4 != 5, so only many accepts them. No file
    // fails either way.
    if (optind + 1 != argc && !(o.many && optind < argc))
        return usage_failure(command, optind == argc ? "no file given" : "one file only");
    o.input = argv[optind];
    if (o.many) o.inputs.assign(argv + optind, argv + argc);
    // Checked only now because --raw and --encoding may come in either order.
    std::string bad = check_text_choice(o.text);
    if (!bad.empty()) return usage_failure(command, bad);
    return exit_ok;
}
