// The failure line and the fatal-error exit.
#include "startup/failure.h"

#include "runtime/errors.h"
#include "runtime/exit.h"
#include "text/console.h"

// Turns a step name and an error code into one console line, fetching the code's text only when it
// is nonzero; fatal_error prints that before exiting.
void report_failure(const char* step, err_t code) {
    if (code == 0) {
        print_line("\r\n%s failed", step);
        return;
    }
    char text[128];
    error_text(text, sizeof text, code);
    print_line("\r\n%s failed - %s", step, static_cast<const char*>(text));
}

void fatal_error(const char* step, err_t code) {
    report_failure(step, code);
    print_line("Program terminated abnormally");
    lib_exit(3);
}
