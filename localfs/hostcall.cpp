// The outcome of a host service as an error code, and the last host error.
#include "localfs/hostcall.h"

#include <array>

#include "localfs/dos.h"
#include "runtime/exit.h"

namespace {

struct host_error_entry {
    uint16_t number;
    err_t code;
};

const host_error_entry host_errors[] = {
    {DOS_ERR_FILE_NOT_FOUND, E_NOT_FOUND},
    {DOS_ERR_PATH_NOT_FOUND, E_NO_DIRECTORY},
    {DOS_ERR_TOO_MANY_OPEN, E_NO_MEMORY},
    {DOS_ERR_ACCESS_DENIED, E_ACCESS_DENIED},
    {DOS_ERR_NO_MEMORY, E_NO_MEMORY},
    {DOS_ERR_BAD_DRIVE, E_NO_DEVICE},
    {DOS_ERR_NO_MORE_FILES, E_NOT_FOUND},
    {DOS_ERR_WRITE_PROTECTED, E_WRITE_PROTECTED},
    {DOS_ERR_NOT_READY, E_NOT_READY},
    {DOS_ERR_UNKNOWN_MEDIA, E_CORRUPT_DISK},
    {DOS_ERR_WRITE_FAULT, E_WRITE_FAILED},
    {DOS_ERR_READ_FAULT, E_READ_FAILED},
    {DOS_ERR_GENERAL_FAILURE, E_LOCKED},
    {DOS_ERR_FILE_EXISTS, E_EXISTS},
    // Conditions of this host that DOS reports under numbers of its own.
    {DOS_ERR_NOT_A_FILE, E_INVALID_FILE},
    {DOS_ERR_DISK_FULL, E_DISK_FULL},
    {DOS_ERR_TOO_LARGE, E_OVERFLOW},
};

// Indexed by the device-level code the critical-error handler recorded;
// the codes without a condition of their own are operating system errors.
constexpr auto device_errors = [] {
    std::array<err_t, DOS_DEV_CODES> t{};
    t.fill(E_OS_ERROR);
    t[DOS_DEV_WRITE_PROTECTED] = E_ACCESS_DENIED;
    t[DOS_DEV_UNKNOWN_UNIT] = E_CORRUPT_DISK;
    t[DOS_DEV_NOT_READY] = E_NO_DEVICE;
    t[DOS_DEV_BAD_COMMAND] = E_BAD_REQUEST;
    t[DOS_DEV_WRITE_FAULT] = E_WRITE_FAILED;
    t[DOS_DEV_READ_FAULT] = E_READ_FAILED;
    return t;
}();

err_t device_level() {
    // The high half is the handler's drive and flags word; only the code stays.
    uint16_t code = static_cast<uint16_t>(last_host_error & 0xFFFF);
    last_host_error = code;
    if (code < device_errors.size()) return device_errors[code];
    return E_OS_ERROR;
}

} // namespace

err_t host_translate(uint16_t dos_error) {
    if (dos_error == DOS_OK) {
        // A host that cannot fail the call was told to ignore a device failure.
        if (dos_version_major() < 3 && last_host_error != 0) return device_level();
        return 0;
    }
    if (dos_error == DOS_ERR_CRITICAL_FAIL) return device_level();
    if (dos_error == DOS_ERR_BAD_HANDLE) lib_panic(PANIC_BAD_HANDLE);
    last_host_error = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(dos_error)));
    for (const auto& entry : host_errors)
        if (entry.number == dos_error) return entry.code;
    return E_OS_ERROR;
}
