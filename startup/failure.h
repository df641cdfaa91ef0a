// The two ways a failure of a program reaches its user: the failure line,
// and the failure line followed by the end of the program.
#pragma once
#include "runtime/types.h"

// "\r\n%s failed - %s" (code != 0) or "\r\n%s failed" (code 0) on standard output.
void report_failure(const char* step, err_t code);
// report_failure, "Program terminated abnormally", exit status 3.
[[noreturn]] void fatal_error(const char* step, err_t code);
