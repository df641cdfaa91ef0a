// Private pieces shared by the DOS services: name mapping, errno
// translation, the table of open handles and DOS date and time words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

// Longest host path the services build (the start directory may be deep).
constexpr unsigned DOS_HOST_PATH = 4096;

// DOS drive numbers as the drive services count them (1 is A:).
constexpr uint8_t DOS_DRIVE_C = 3;
constexpr uint8_t DOS_DRIVE_Z = 26;

// Host root of a drive (1 is A:, 0 the current drive), or null: invalid.
const char* dos_drive_root(uint8_t drive);

// What the last component of a name is wanted for.
enum dos_name_use : uint8_t {
    NAME_EXISTING, // it must exist (DOS_ERR_FILE_NOT_FOUND when it does not)
    NAME_CREATE,   // it may be missing; then it keeps the spelling given
};

struct dos_host_name {
    char path[DOS_HOST_PATH]; // the host path, zero-terminated
    uint8_t drive;            // 1 is A:
    bool exists;              // the last component names an existing entry
    bool is_root;             // the name is the drive's root itself
};

// The short form of n bytes of a name into out (which may be s): trailing
// blanks of the name and of the extension and the dot of an empty extension
// dropped ("C " and "C." are C; "A .TXT" is A.TXT); "." and ".." stay.
// Returns its length.
size_t dos_short_form(const char* s, size_t n, char* out);
// The short form of a host entry's name in CP850, zero-terminated; false
// when the name is not UTF-8 of CP850 characters or does not fit size.
bool dos_name_of_host(const char* host_name, char* out, size_t size);
// The host spelling (UTF-8, zero-terminated) of n bytes of CP850; false
// when it does not fit size.
bool dos_host_of_name(const char* name, size_t n, char* out, size_t size);

// How well a host entry answers a wanted DOS name: its spelling is the one
// the name would be created with, or the names agree in upper case, or
// only once folded (accents dropped). A lookup takes the best, and of
// equals the first host name in byte order.
enum dos_likeness : uint8_t { LIKE_NONE, LIKE_FOLD, LIKE_UPPER, LIKE_EXACT };
// host_name as read, host_short its short form, spelled the host spelling
// of wanted, wanted the short form of the name looked for.
dos_likeness dos_likeness_of(const char* host_name, const char* host_short, const char* spelled,
                             const char* wanted);

// Maps a host-form name (C:\DIR\FILE.EXT) onto the host's tree; 0 or a
// DOS error number (DOS_ERR_BAD_DRIVE, DOS_ERR_PATH_NOT_FOUND for a missing
// directory, DOS_ERR_FILE_NOT_FOUND for a missing entry).
// A component holding * or ? reaches no host entry.
uint16_t dos_map_name(const char* name, dos_name_use use, dos_host_name* out);

// The kind of transfer a failing call was making, for device-level codes.
enum dos_transfer : uint8_t { XFER_READ, XFER_WRITE };

// errno e of a failed host call to a DOS error number. Device-level
// failures go through the critical-error handler (0 when it says ignore).
// path, when given, tells a missing entry (DOS_ERR_FILE_NOT_FOUND) from a
// missing directory (DOS_ERR_PATH_NOT_FOUND).
uint16_t dos_from_errno(int e, dos_transfer xfer, uint8_t drive, const char* path);
// e, or fallback where e is 0: a failed host call whose device-level
// failure the critical-error handler said to ignore still fails.
inline uint16_t dos_error_or(uint16_t e, uint16_t fallback) {
    return e != 0 ? e : fallback;
}
// Whether errno e says no room is left (the disk, the quota or the size
// limit): the errors dos_from_errno reports as DOS_ERR_DISK_FULL.
bool dos_errno_is_full(int e);

// The open handle table: what the services know of each handle they opened.
struct dos_handle_info {
    bool used;
    int fd;
    uint8_t drive; // 1 is A:
    bool readable; // opened with read access
    bool writable; // opened with write access
    bool dirty;    // written since its open or last commit
    dev_t dev;     // identity of the file
    ino_t ino;
    int64_t committed; // length at this handle's open or last commit
    int64_t limit;     // length this handle sees; -1: the host's
};
dos_handle_info* dos_handle_find(int fd);

// DOS date and time words of a host time (local time, 2-second steps).
void dos_stamp_from_host(time_t t, uint16_t* date, uint16_t* time);
// Host time of DOS date and time words; false when the host cannot say.
bool dos_stamp_to_host(uint16_t date, uint16_t time, time_t* t);

// The DOS attribute byte of an existing host entry.
uint16_t dos_attributes_of(const char* path, const struct stat* st, uint8_t drive,
                           uint8_t* attributes);
