// What the commands share: exit statuses, usage failures, the options
// every command takes the same way, and the version.
#pragma once
#include <getopt.h>
#include <string>
#include <vector>

#include "outcome.h"

constexpr const char* VEXDB_VERSION = "1.0";

enum exit_status { exit_ok = 0, exit_failure = 1, exit_usage = 2 };

// Prints "vexdb: COMMAND: what" and the pointer to the command's help;
// returns exit_usage.
int usage_failure(const std::string& command, const std::string& what);
// Prints the help text to standard output; returns exit_ok.
int print_help(const char* text);

// How database text is carried: --encoding NAME or --raw.
struct text_choice {
    std::string encoding = "CP850";
    bool encoding_given = false;
    bool raw = false;
};
// The usage failure for a bad choice (--encoding with --raw, an encoding
// iconv does not know), or empty when the choice is sound.
std::string check_text_choice(const text_choice& t);

// -d CHAR: one character other than the quote and the line ends, any
// character as Python's csv takes it ('\t', backslash and t, is a tab);
// delimiter gets its UTF-8 form.
bool parse_delimiter(const char* arg, std::string& delimiter);

// "option 'NAME' needs a value that is not empty", as a usage failure.
int empty_value_failure(const std::string& command, const std::string& option);
// "option 'NAME' applies to WHERE only", as a usage failure.
int not_applicable_failure(const std::string& command, const std::string& option,
                           const std::string& where);

// Options as getopt_long reports them, with the failures worded once.
enum { opt_help = 0x100, opt_version, opt_encoding, opt_raw, opt_first_own };

// The options export and import take alike: -d, --encoding, --raw, -q, -h.
struct shared_options {
    std::string delimiter = ",";
    bool delimiter_given = false;
    text_choice text;
    bool quiet = false, help = false;
    std::string input;               // the one file (the first, when many are taken)
    bool many = false;               // set by a command that takes one or more files
    std::vector<std::string> inputs; // every file, when many
};
constexpr int not_shared = -1;
// Takes one of the shared options: exit_ok, the usage failure, or
// not_shared when c is none of them.
int take_shared_option(const std::string& command, int c, const char* arg, shared_options& o);
// After the options: the one file (or with many, one or more) and a sound
// text choice.
int finish_shared_options(const std::string& command, int argc, char** argv, shared_options& o);
// Parses argv (argv[0] the command) with the given tables; calls take(c,
// optarg) for every option; returns exit_ok, or what take or the usage
// failure returned.
template <class Take>
int parse_options(const std::string& command, int argc, char** argv, const char* shorts,
                  const option* longs, Take take) {
    opterr = 0;
    optind = 0;
    std::string s = std::string(":") + shorts;
    int c;
    while ((c = getopt_long(argc, argv, s.c_str(), longs, nullptr)) != -1) {
        if (c == '?') {
            std::string name = optopt ? std::string("-") + static_cast<char>(optopt)
                                      : std::string(argv[optind - 1]);
            return usage_failure(command, "unknown option '" + name + "'");
        }
        if (c == ':')
            return usage_failure(command,
                                 "option '" + std::string(argv[optind - 1]) + "' needs a value");
        int r = take(c, optarg);
        if (r != exit_ok) return r;
    }
    return exit_ok;
}

// Parses the options of a command that takes the shared ones: own(c, arg)
// takes the command's own and returns not_shared for the rest; then, unless
// help is asked for, the one file and the text choice are checked.
template <class Own>
int parse_shared_options(const std::string& command, int argc, char** argv, const char* shorts,
                         const option* longs, shared_options& o, Own own) {
    int r = parse_options(command, argc, argv, shorts, longs, [&](int c, const char* arg) {
        int taken = own(c, arg);
        return taken == not_shared ? take_shared_option(command, c, arg, o) : taken;
    });
    if (r != exit_ok || o.help) return r;
    return finish_shared_options(command, argc, argv, o);
}

// The commands; each returns the exit status.
int cmd_export(int argc, char** argv);
int cmd_import(int argc, char** argv);
int cmd_info(int argc, char** argv);
