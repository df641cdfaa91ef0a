// Error texts.
#include "runtime/errors.h"

#include "runtime/format.h"
#include "runtime/str.h"

// Turns an error code into text in the caller's buffer. The code picks an entry from one of two
// constant tables by its range, a formatted line with the host's error number, or a fallback
// showing the code itself. The host number is shared and read at the time of the call, so build
// the text before another host call replaces it.
uint32_t last_host_error = 0;

namespace {

// Codes -1 to -23; entry (-1 - code). The entry of -3 is never shown.
const char* const general_messages[] = {
    "General failure",
    "Invalid arguments",
    "Operating system error",
    "Service not supported",
    "Underflow",
    "Overflow",
    "Argument out of range",
    "Divide by zero",
    "In use",
    "No system memory left",
    "Segment table full",
    "Semaphore table full",
    "Maximum number of processes reached",
    "Resource already open",
    "Resource not open",
    "Invalid program file",
    "No message receiver",
    "Device table full",
    "Filing system not found",
    "Failed to start",
    "Font Not Loaded",
    "Too Wide",
    "Too Many Items",
};

// Codes -32 to -69; entry (-32 - code).
const char* const file_messages[] = {
    "File already exists",
    "File does not exist",
    "Write to file failed",
    "Read from file failed",
    "Read past end of file",
    "Disk full",
    "Invalid file name",
    "Access to file denied",
    "Resource locked",
    "Device does not exist",
    "Directory does not exist",
    "Record too large",
    "Read only file",
    "Invalid I/O operation requested",
    "I/O operation pending",
    "Corrupt disk",
    "I/O cancelled",
    "Task has exceeded memory quota",
    "Disconnected",
    "Connected",
    "Too many retries",
    "Line failure",
    "Inactivity timeout",
    "Incorrect parity",
    "Character received in error (frame)",
    "Character received in error (overrun)",
    "Cannot connect to remote modem",
    "Remote modem is busy",
    "No answer from remote modem",
    "Phone number is black listed",
    "Not ready",
    "Unrecognised disk in drive",
    "Root directory full",
    "Disk is write protected",
    "Media is corrupt",
    "User aborted operation",
    "Erase pack failure",
    "Invalid file",
};

// Ties the table's length to the bounds tested in error_text; a new entry needs both changed. Only
// the count is checked, not the order.
static_assert(sizeof general_messages / sizeof general_messages[0] == 23);
static_assert(sizeof file_messages / sizeof file_messages[0] == 38);

} // namespace

void error_text(char* buf, uint16_t size, err_t code) {
    // Tested before the ranges, since a table entry could not carry the host's number.
    if (code == E_OS_ERROR) {
        // The l folds x to X, which takes a 32-bit argument, hence fmt_long; a 16-bit one would
        // leave the brackets empty.
        str_format(buf, size, "operating system error [%lx]", fmt_long(last_host_error));
    } else if (code <= -1 && code >= -23) {
        str_copy(buf, size, general_messages[-1 - code]);
    } else if (code <= -32 && code >= -69) {
        // For example, -33 gives index 1, "File does not exist".
        str_copy(buf, size, file_messages[-32 - code]);
    } else {
        // Zero, positive codes and the gap from -24 to -31 end here.
        str_format(buf, size, "unknown error [%d]", code);
    }
}
