/*
 * Takes a vexdb run from its arguments to its exit status. vexdb_main prepares the standard
 * descriptors and signals, then run_command answers the help and version options itself or passes
 * the arguments on to a command. One table, COMMANDS, serves the dispatch, the help text and the
 * suggestion for a mistyped name. Once the command returns, a failed output or a stop signal can
 * still change the status.
 */
#include "program.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "file_io.h"
#include "host.h"
#include "stop.h"

namespace {

struct command {
    const char* name;
    const char* summary; // the line of the help
    // Called with the command's own name as argv[0]; what it returns becomes the exit status.
    int (*run)(int argc, char** argv);
};

// The commands: the help lists them in this order, and the dispatch runs them.
constexpr command COMMANDS[] = {
    {"export", "a database file as CSV, JSON Lines, SQLite, PostgreSQL or a workbook", cmd_export},
    {"import", "delimited text, JSON Lines, SQLite or PostgreSQL rows as a database file",
     cmd_import},
    {"info", "what a database file holds", cmd_info},
};

std::string help_text() {
    std::string s = "Usage: vexdb COMMAND [OPTIONS] FILE\n"
                    "Reads and writes the VEXDatabaseFile record files as tables.\n"
                    "\n"
                    "Commands:\n";
    for (const command& c : COMMANDS) {
        std::string name = c.name;
        // Summaries line up at nine characters after the indent: info gets 5 spaces, and a name of
        // nine or more still gets one.
        s += "  " + name + std::string(name.size() < 9 ? 9 - name.size() : 1, ' ') + c.summary +
             "\n";
    }
    s += "\n"
         "  vexdb COMMAND --help   the options of a command\n"
         "  vexdb --version        the version\n";
    return s;
}

// The edits (insert, delete, change, swap of neighbours) that make a into b.
size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits from the first i characters of a to the first j of b, so the
    // first row and column are plain lengths.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, change});
            // Two swapped neighbours count as one edit: ifno against info reaches d[1][1] + 1 = 1
            // here, where two changes would make 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The command within two edits of the unknown one (the nearest first in the
// table), or nullptr.
const char* nearest_command(const std::string& unknown) {
    const char* best = nullptr;
    // Starting at 3 admits distances up to 2. For inport, export is taken first at 2, then import
    // replaces it at 1; on a tie the earlier entry stays.
    size_t best_distance = 3;
    for (const command& c : COMMANDS) {
        size_t n = edit_distance(unknown, c.name);
        if (n < best_distance && n < std::string(c.name).size()) best = c.name, best_distance = n;
    }
    return best;
}

// A closed standard descriptor would be taken by the next file opened, and
// messages or output would land in it.
bool open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (sys.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
        int f = sys.open("/dev/null", O_RDWR, 0);
        // open gives the lowest free descriptor, and those below fd are open by now, so any other
        // number, or -1, means the gap was not filled.
        if (f != fd) return false;
    }
    return true;
}

int run_command(int argc, char** argv) {
    if (argc < 2) return usage_failure("", "no command given");
    std::string asked = argv[1];
    if (asked == "--help" || asked == "-h") return print_help(help_text().c_str());
    if (asked == "--version") {
        put_standard_output(std::string("vexdb ") + VEXDB_VERSION + "\n");
        return exit_ok;
    }
    for (const command& c : COMMANDS)
        if (asked == c.name) return c.run(argc - 1, argv + 1);
    const char* near = nearest_command(asked);
    return usage_failure("", "unknown command '" + asked + "'" +
                                 (near ? std::string(" (did you mean '") + near + "'?)" : ""));
}

} // namespace

int vexdb_main(int argc, char** argv) {
    // Has to come before anything else opens a file. It fails without a message, as standard error
    // may be the descriptor that is missing.
    if (!open_standard_descriptors()) return exit_failure;
    catch_stop_signals();
    int status = run_command(argc, argv);
    // Only success is overridden, so a command's own failure status is kept.
    if (standard_output_failed() && status == exit_ok) status = exit_failure;
    if (int sig = stop_signal()) {
        end_by_signal(sig);
        // Reached only if end_by_signal returns; it follows the shell's convention, 130 for SIGINT
        // (2).
        return 128 + sig;
    }
    return status;
}
