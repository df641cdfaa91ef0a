// The outcome of a host service as an error code, and the last host error.
#include "localfs/hostcall.h"

#include "localfs/dos.h"
#include "runtime/exit.h"

namespace {

struct host_error_entry {
    uint16_t number;
    err_t code;
};

const host_error_entry host_errors[] = {
    {2, E_NOT_FOUND},
    {3, E_NO_DIRECTORY},
    {4, E_NO_MEMORY},
    {5, E_ACCESS_DENIED},
    {8, E_NO_MEMORY},
    {15, E_NO_DEVICE},
    {18, E_NOT_FOUND},
    {19, E_WRITE_PROTECTED},
    {21, E_NOT_READY},
    {26, E_CORRUPT_DISK},
    {29, E_WRITE_FAILED},
    {30, E_READ_FAILED},
    {31, E_LOCKED},
    {80, E_EXISTS},
    // Conditions of this host that DOS reports under numbers of its own.
    {DOS_ERR_NOT_A_FILE, E_INVALID_FILE},
    {DOS_ERR_DISK_FULL, E_DISK_FULL},
    {DOS_ERR_TOO_LARGE, E_OVERFLOW},
};

// Indexed by the device-level code the critical-error handler recorded.
const err_t device_errors[12] = {
    E_ACCESS_DENIED, E_CORRUPT_DISK, E_NO_DEVICE, E_BAD_REQUEST, E_OS_ERROR,     E_OS_ERROR,
    E_OS_ERROR,      E_OS_ERROR,     E_OS_ERROR,  E_OS_ERROR,    E_WRITE_FAILED, E_READ_FAILED,
};

err_t device_level() {
    // The high half is the handler's drive and flags word; only the code stays.
    uint16_t code = static_cast<uint16_t>(last_host_error & 0xFFFF);
    last_host_error = code;
    if (code < 12) return device_errors[code];
    return E_OS_ERROR;
}

} // namespace

err_t host_translate(uint16_t dos_error) {
    if (dos_error == 0) {
        // A host that cannot fail the call was told to ignore a device failure.
        if (dos_version_major() < 3 && last_host_error != 0) return device_level();
        return 0;
    }
    if (dos_error == 83) return device_level();
    if (dos_error == 6) lib_panic(PANIC_BAD_HANDLE);
    last_host_error = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(dos_error)));
    for (const auto& entry : host_errors)
        if (entry.number == dos_error) return entry.code;
    return E_OS_ERROR;
}
