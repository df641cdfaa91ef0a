#include "program.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cli.h"
#include "file_io.h"
#include "host.h"
#include "stop.h"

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

// A closed standard descriptor would be taken by the next file opened, and
// messages or output would land in it.
bool open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (sys.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
        int f = sys.open("/dev/null", O_RDWR, 0);
        if (f != fd) return false;
    }
    return true;
}

int run_command(int argc, char** argv) {
    if (argc < 2) return usage_failure("", "no command given");
    std::string command = argv[1];
    if (command == "--help" || command == "-h") return print_help(HELP);
    if (command == "--version") {
        put_standard_output(std::string("vexdb ") + VEXDB_VERSION + "\n");
        return exit_ok;
    }
    if (command == "export") return cmd_export(argc - 1, argv + 1);
    if (command == "import") return cmd_import(argc - 1, argv + 1);
    if (command == "info") return cmd_info(argc - 1, argv + 1);
    return usage_failure("", "unknown command '" + command + "'");
}

} // namespace

int vexdb_main(int argc, char** argv) {
    if (!open_standard_descriptors()) return exit_failure;
    catch_stop_signals();
    int status = run_command(argc, argv);
    if (standard_output_failed() && status == exit_ok) status = exit_failure;
    if (int sig = stop_signal()) {
        end_by_signal(sig);
        return 128 + sig;
    }
    return status;
}
