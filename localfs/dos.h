// The DOS file services the local filing system asks of its host, built on
// POSIX. Every service returns 0 or a DOS error number (dos_error below:
// DOS_ERR_FILE_NOT_FOUND, DOS_ERR_ACCESS_DENIED, ..., DOS_ERR_HOST + errno
// for the host's errors DOS has no number for), with its results through
// out parameters. Names are in the host form: drive letter, colon,
// backslash-separated directory, 8.3 name (C:\DATA.TXT).
//
// Drive C: is the directory the program started in; drive Z: is the
// host's root; other drives are invalid (DOS_ERR_BAD_DRIVE). Names are
// code page 850, host names UTF-8. A component is found through its short
// form (the blanks that pad name and extension and the dot of an empty
// extension dropped) without regard to case or accents, the closest host
// name winning; a new one is created as spelled (upper case), in UTF-8.
#pragma once
#include <cerrno>
#include <cstdint>

// The DOS error numbers the services return.
enum dos_error : uint16_t {
    DOS_OK = 0,
    DOS_ERR_BAD_FUNCTION = 1, // function (or seek method) not supported
    DOS_ERR_FILE_NOT_FOUND = 2,
    DOS_ERR_PATH_NOT_FOUND = 3,
    DOS_ERR_TOO_MANY_OPEN = 4, // no handle left
    DOS_ERR_ACCESS_DENIED = 5,
    DOS_ERR_BAD_HANDLE = 6,
    DOS_ERR_NO_MEMORY = 8,
    DOS_ERR_NOT_A_FILE = 11, // invalid format: here a FIFO or socket, never a file
    DOS_ERR_BAD_ACCESS = 12, // invalid access code
    DOS_ERR_BAD_DRIVE = 15,
    DOS_ERR_CURRENT_DIRECTORY = 16, // the current directory cannot be removed
    DOS_ERR_NOT_SAME_DEVICE = 17,
    DOS_ERR_NO_MORE_FILES = 18,
    DOS_ERR_WRITE_PROTECTED = 19,
    DOS_ERR_NOT_READY = 21,
    DOS_ERR_UNKNOWN_MEDIA = 26,
    DOS_ERR_WRITE_FAULT = 29,
    DOS_ERR_READ_FAULT = 30,
    DOS_ERR_GENERAL_FAILURE = 31,
    DOS_ERR_DISK_FULL = 39, // here: no space left, quota used up, or size limit reached
    DOS_ERR_FILE_EXISTS = 80,
    DOS_ERR_CRITICAL_FAIL = 83, // failed by the critical-error handler
    // A host errno that DOS has no number for, as DOS_ERR_HOST + (errno & 0xFFF).
    DOS_ERR_HOST = 0x1000,
    DOS_ERR_TOO_LARGE = DOS_ERR_HOST + EOVERFLOW, // an offset beyond the 32 bits of a DOS file
};

// The device-level codes the critical-error handler is called with.
enum dos_device_code : uint8_t {
    DOS_DEV_WRITE_PROTECTED = 0,
    DOS_DEV_UNKNOWN_UNIT = 1,
    DOS_DEV_NOT_READY = 2,
    DOS_DEV_BAD_COMMAND = 3,
    DOS_DEV_WRITE_FAULT = 10,
    DOS_DEV_READ_FAULT = 11,
    DOS_DEV_CODES = 12, // how many there are; these services raise none of 4 to 9
};

// Attribute byte bits as DOS keeps them.
enum : uint8_t {
    DOS_READ_ONLY = 0x01,
    DOS_HIDDEN = 0x02,
    DOS_SYSTEM = 0x04,
    DOS_VOLUME = 0x08,
    DOS_DIRECTORY = 0x10,
    DOS_ARCHIVE = 0x20,
};

// Open access and sharing.
enum : uint8_t { DOS_ACCESS_READ = 0, DOS_ACCESS_WRITE = 1, DOS_ACCESS_READ_WRITE = 2 };
enum : uint8_t { DOS_SHARE_COMPAT = 0, DOS_SHARE_DENY_NONE = 0x40 };

// Opens and creates never block, and refuse what is neither a file nor a
// character device (a FIFO, a socket) with DOS_ERR_NOT_A_FILE, except
// the program's own standard output or error opened for writing.
uint16_t dos_open(const char* name, uint8_t access, uint8_t share, uint16_t* handle);
uint16_t dos_create(const char* name, uint16_t* handle);     // truncating create
uint16_t dos_create_new(const char* name, uint16_t* handle); // exclusive: DOS_ERR_FILE_EXISTS
uint16_t dos_close(uint16_t handle);
uint16_t dos_read(uint16_t handle, void* buf, uint16_t n, uint16_t* got);
// n of 0 sets the file's length to the file pointer. Disk full (or a size
// limit): whatever part was written is cut off again and *wrote is 0; a
// write that stops short for another reason leaves *wrote below n.
uint16_t dos_write(uint16_t handle, const void* buf, uint16_t n, uint16_t* wrote);
// whence 0 start, 1 current, 2 end; *position receives the new offset
// (DOS_ERR_TOO_LARGE beyond 4 GiB).
uint16_t dos_seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position);
uint16_t dos_commit(uint16_t handle); // flush to disk
uint16_t dos_delete(const char* name);
uint16_t dos_mkdir(const char* name);
uint16_t dos_rmdir(const char* name);
uint16_t dos_rename(const char* from, const char* to); // DOS_ERR_NOT_SAME_DEVICE across drives
uint16_t dos_get_attributes(const char* name, uint8_t* attributes);
uint16_t dos_set_attributes(const char* name, uint8_t attributes);
uint16_t dos_set_file_time(uint16_t handle, uint16_t date, uint16_t time);

// A directory search with a state of its own (the entry found last). The
// directory is read once, at the first step, so that a search of N entries
// costs O(N) host calls; entries that come after that step are not seen.
struct dos_listing; // the entries still to come
struct dos_search {
    char pattern[12];     // 8.3 pattern, blank-padded, folded
    uint8_t mask;         // attribute mask of the search
    dos_listing* listing; // null once nothing is left to read
    // The entry found last.
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13]; // 8.3, upper case, zero-terminated
};
// Finds the first entry matching pattern (a host-form name with wildcards)
// whose attributes fit mask (hidden, system, directory and volume entries
// only when asked for). DOS_ERR_NO_MORE_FILES when no entry matches,
// DOS_ERR_PATH_NOT_FOUND for a missing directory, DOS_ERR_NO_MEMORY when
// there is no memory for the listing. A pattern without
// wildcards finds the one entry that opening the name would reach.
uint16_t dos_find_first(const char* pattern, uint8_t mask, dos_search* search);
uint16_t dos_find_next(dos_search* search);
// Lets go of what a search holds; the search then finds nothing more. A
// search that has reported DOS_ERR_NO_MORE_FILES holds nothing.
void dos_find_close(dos_search* search);

// Drive services; drive 1 is A:.
uint16_t dos_disk_free(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                       uint16_t* bytes_per_sector, uint16_t* total_clusters);
uint16_t dos_device_params(uint8_t drive, uint8_t* device_type, uint16_t* device_attributes);
// DOS_ERR_BAD_FUNCTION or DOS_ERR_BAD_DRIVE, else *answer: 0 when the
// physical drive has one letter, else the drive number in use for it.
uint16_t dos_logical_drive_map(uint8_t drive, uint8_t* answer);
uint8_t dos_current_drive();                                             // 0 for A:
uint16_t dos_current_directory(uint8_t drive, char* buf, uint16_t size); // no drive, no leading '\'
uint8_t dos_version_major();                                             // 5 on this host

// The critical-error mechanism: while a handler is installed, device-level
// failures (read-only file system, I/O errors, missing medium) call it with
// the device-level code and a status word; it answers fail (the service
// then returns DOS_ERR_CRITICAL_FAIL) or ignore (the service reports
// success).
enum : uint8_t { DOS_CRIT_IGNORE = 0, DOS_CRIT_FAIL = 3 };
using dos_critical_handler = uint8_t (*)(uint16_t error_word, uint16_t status);
dos_critical_handler dos_get_critical_handler();
void dos_set_critical_handler(dos_critical_handler handler);

// Test hooks: the reported major version, and the host directory drive C:
// stands for (the start directory unless set).
void dos_set_version_major(uint8_t major);
void dos_set_drive_c_root(const char* host_dir);
