// vexdb: the database files as tables (CSV, JSON Lines, SQLite) and back.
#include <cstring>
#include <string>

#include "cli.h"

namespace {

constexpr const char* HELP = "Usage: vexdb COMMAND [OPTIONS] FILE\n"
                             "Reads and writes the VEXDatabaseFile record files as tables.\n"
                             "\n"
                             "Commands:\n"
                             "  export   a database file as CSV, JSON Lines or an SQLite table\n"
                             "  import   delimited UTF-8 text as a database file\n"
                             "  info     what a database file holds\n"
                             "\n"
                             "  vexdb COMMAND --help   the options of a command\n"
                             "  vexdb --version        the version\n";

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage_failure("", "no command given");
    std::string command = argv[1];
    if (command == "--help" || command == "-h") return print_help(HELP);
    if (command == "--version") {
        std::string v = std::string("vexdb ") + VEXDB_VERSION + "\n";
        std::fputs(v.c_str(), stdout);
        return exit_ok;
    }
    if (command == "export") return cmd_export(argc - 1, argv + 1);
    if (command == "import") return cmd_import(argc - 1, argv + 1);
    if (command == "info") return cmd_info(argc - 1, argv + 1);
    return usage_failure("", "unknown command '" + command + "'");
}
