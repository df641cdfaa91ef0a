// Error texts and the last host error.
#pragma once
#include "runtime/types.h"

// The host's number of the last failed host call (0 after a success).
extern uint32_t last_host_error;

// Writes the text of code into buf (zero-terminated, cut to size).
void error_text(char* buf, uint16_t size, err_t code);
