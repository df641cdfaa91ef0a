// POSIX errno values in DOS error numbers, and the critical-error
// mechanism through which device-level failures reach the library.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/dos_internal.h"

namespace {

dos_critical_handler critical_handler;
uint8_t version_major = 5;

// Status word flags handed to the handler with the drive in the low byte.
enum : uint16_t {
    CRIT_WRITE = 0x0100,     // the failing call was writing
    CRIT_DATA_AREA = 0x0600, // the failure was in a file's data
    CRIT_FAIL_OK = 0x0800,   // the handler may answer fail
    CRIT_IGNORE_OK = 0x2000, // the handler may answer ignore
};

// A device-level failure: the handler decides while one is installed,
// otherwise the call fails with the plain DOS error number.
uint16_t device_level(uint8_t code, dos_transfer xfer, uint8_t drive, uint16_t plain) {
    if (!critical_handler) return plain;
    uint16_t status = CRIT_DATA_AREA | CRIT_IGNORE_OK;
    if (xfer == XFER_WRITE) status |= CRIT_WRITE;
    if (version_major >= 3) status |= CRIT_FAIL_OK;
    status |= static_cast<uint8_t>(drive ? drive - 1 : DOS_DRIVE_C - 1);
    uint8_t answer = critical_handler(code, status);
    // Retry and abort are not ours to do; anything but ignore fails the call.
    return answer == DOS_CRIT_IGNORE ? 0 : 83;
}

// 2 when the directory holding path exists, 3 when it does not.
uint16_t missing_entry(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) return 2;
    char dir[DOS_HOST_PATH];
    size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (n >= sizeof dir) return 3;
    memcpy(dir, path, n);
    dir[n] = 0;
    struct stat st;
    return host.stat(dir, &st) == 0 && S_ISDIR(st.st_mode) ? 2 : 3;
}

} // namespace

bool dos_errno_is_full(int e) {
    return e == ENOSPC || e == EDQUOT || e == EFBIG;
}

uint16_t dos_from_errno(int e, dos_transfer xfer, uint8_t drive, const char* path) {
    if (dos_errno_is_full(e)) return DOS_ERR_DISK_FULL;
    switch (e) {
    case ENOENT:
        return path ? missing_entry(path) : 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
        return 5;
    case EEXIST:
        return 80;
    case EMFILE:
    case ENFILE:
        return 4;
    case ENOMEM:
        return 8;
    case EXDEV:
        return 17;
    case EBADF:
        return 6;
    case EROFS:
        return device_level(0, xfer, drive, 19);
    case EIO:
        return xfer == XFER_WRITE ? device_level(10, xfer, drive, 29)
                                  : device_level(11, xfer, drive, 30);
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return device_level(2, xfer, drive, 21);
    default:
        return static_cast<uint16_t>(0x1000 + (e & 0x0FFF));
    }
}

dos_critical_handler dos_get_critical_handler() {
    return critical_handler;
}
void dos_set_critical_handler(dos_critical_handler handler) {
    critical_handler = handler;
}

uint8_t dos_version_major() {
    return version_major;
}
void dos_set_version_major(uint8_t major) {
    version_major = major;
}
