// Error texts and the two ways a failure reaches the user.
#pragma once
#include "runtime/types.h"

// The host's number of the last failed host call (0 after a success).
extern uint32_t last_host_error;

// Writes the text of code into buf (zero-terminated, cut to size).
void error_text(char* buf, uint16_t size, err_t code);
// "\r\n%s failed - %s" (code != 0) or "\r\n%s failed" (code 0) on standard output.
void report_failure(const char* step, err_t code);
// report_failure, "Program terminated abnormally", exit status 3.
[[noreturn]] void fatal_error(const char* step, err_t code);
