// Shared types of the library: error codes and fixed-width helpers.
#pragma once
#include <cstdint>

// An error code: negative is a failure from the table below, zero or
// positive is success (a count or other result).
using err_t = int16_t;

enum : err_t {
    E_GENERAL = -1,
    E_BAD_ARGS = -2,
    E_OS_ERROR = -3,
    E_NOT_SUPPORTED = -4,
    E_UNDERFLOW = -5,
    E_OVERFLOW = -6,
    E_OUT_OF_RANGE = -7,
    E_DIVIDE_BY_ZERO = -8,
    E_IN_USE = -9,
    E_NO_MEMORY = -10,
    E_SEGMENT_TABLE_FULL = -11,
    E_SEM_TABLE_FULL = -12,
    E_MAX_PROCESSES = -13,
    E_ALREADY_OPEN = -14,
    E_NOT_OPEN = -15,
    E_BAD_PROGRAM = -16,
    E_NO_RECEIVER = -17,
    E_DEVICE_TABLE_FULL = -18,
    E_NO_FILING_SYSTEM = -19,
    E_START_FAILED = -20,
    E_FONT_NOT_LOADED = -21,
    E_TOO_WIDE = -22,
    E_TOO_MANY_ITEMS = -23,
    E_EXISTS = -32,
    E_NOT_FOUND = -33,
    E_WRITE_FAILED = -34,
    E_READ_FAILED = -35,
    E_EOF = -36,
    E_DISK_FULL = -37,
    E_BAD_NAME = -38,
    E_ACCESS_DENIED = -39,
    E_LOCKED = -40,
    E_NO_DEVICE = -41,
    E_NO_DIRECTORY = -42,
    E_RECORD_TOO_LARGE = -43,
    E_READ_ONLY = -44,
    E_BAD_REQUEST = -45,
    E_PENDING = -46,
    E_CORRUPT_DISK = -47,
    E_CANCELLED = -48,
    E_QUOTA = -49,
    E_DISCONNECTED = -50,
    E_CONNECTED = -51,
    E_TOO_MANY_RETRIES = -52,
    E_LINE_FAILURE = -53,
    E_INACTIVITY = -54,
    E_PARITY = -55,
    E_FRAME = -56,
    E_OVERRUN = -57,
    E_NO_CONNECT = -58,
    E_MODEM_BUSY = -59,
    E_NO_ANSWER = -60,
    E_BLACK_LISTED = -61,
    E_NOT_READY = -62,
    E_UNRECOGNISED_DISK = -63,
    E_ROOT_FULL = -64,
    E_WRITE_PROTECTED = -65,
    E_MEDIA_CORRUPT = -66,
    E_USER_ABORT = -67,
    E_ERASE_FAILED = -68,
    E_INVALID_FILE = -69,
};

// Panic codes: facility in bits 15-10, function in bits 9-0.
using panic_code = uint16_t;
enum : panic_code {
    PANIC_SEEK = 0x8001,            // the host refuses to move a file's position
    PANIC_SEEK_END = 0x8002,        // the host refuses to seek to the end at open
    PANIC_STDIN_READ = 0x8005,      // reading a line from standard input fails
    PANIC_SEMAPHORE = 0x8006,       // semaphore index out of range or free
    PANIC_SEMAPHORE_COUNT = 0x8007, // semaphore created with a negative count
    PANIC_SEMAPHORE_STUCK = 0x8008, // sem_wait with nothing that could raise the count
    PANIC_BAD_HANDLE = 0x8020,      // the host reports an invalid file handle
    PANIC_EXIT_REGISTER = 0x8040,   // the exit routine cannot be registered
    PANIC_COMMAND_MEMORY = 0x8071,  // no memory for the saved command line
    PANIC_HEAP = 0x8410,            // heap check or walk finds damage
    PANIC_ADJUST = 0x8411,          // mem_adjust removes more than the block holds
    PANIC_CLOSED_OBJECT = 0x8428,   // request reaches a closed object
    PANIC_REQUEST_ZERO = 0x8429,    // request type 0 reaches the default handler
};

// The full name buffers of the system (prefix, drive, directory, 8.3 name).
constexpr uint16_t NAME_MAX_BYTES = 128;
