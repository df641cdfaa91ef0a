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
    return answer == DOS_CRIT_IGNORE ? DOS_OK : DOS_ERR_CRITICAL_FAIL;
}

// DOS_ERR_FILE_NOT_FOUND when the directory holding path exists,
// DOS_ERR_PATH_NOT_FOUND when it does not.
uint16_t missing_entry(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) return DOS_ERR_FILE_NOT_FOUND;
    char dir[DOS_HOST_PATH];
    size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (n >= sizeof dir) return DOS_ERR_PATH_NOT_FOUND;
    memcpy(dir, path, n);
    dir[n] = 0;
    struct stat st;
    return host.stat(dir, &st) == 0 && S_ISDIR(st.st_mode) ? DOS_ERR_FILE_NOT_FOUND
                                                           : DOS_ERR_PATH_NOT_FOUND;
}

} // namespace

bool dos_errno_is_full(int e) {
    return e == ENOSPC || e == EDQUOT || e == EFBIG;
}

uint16_t dos_from_errno(int e, dos_transfer xfer, uint8_t drive, const char* path) {
    if (dos_errno_is_full(e)) return DOS_ERR_DISK_FULL;
    switch (e) {
    case ENOENT:
        if (path) return missing_entry(path);
        return DOS_ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DOS_ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
        return DOS_ERR_ACCESS_DENIED;
    case EEXIST:
        return DOS_ERR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return DOS_ERR_TOO_MANY_OPEN;
    case ENOMEM:
        return DOS_ERR_NO_MEMORY;
    case EXDEV:
        return DOS_ERR_NOT_SAME_DEVICE;
    case EBADF:
        return DOS_ERR_BAD_HANDLE;
    case EROFS:
        return device_level(DOS_DEV_WRITE_PROTECTED, xfer, drive, DOS_ERR_WRITE_PROTECTED);
    case EIO:
        return xfer == XFER_WRITE
                   ? device_level(DOS_DEV_WRITE_FAULT, xfer, drive, DOS_ERR_WRITE_FAULT)
                   : device_level(DOS_DEV_READ_FAULT, xfer, drive, DOS_ERR_READ_FAULT);
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return device_level(DOS_DEV_NOT_READY, xfer, drive, DOS_ERR_NOT_READY);
    default:
        return static_cast<uint16_t>(DOS_ERR_HOST + (e & 0x0FFF));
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
