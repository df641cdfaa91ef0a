// host_call: the gate through which the local filing system performs each
// DOS service, turning the host's error number into an error code and
// recording it as the last host error.
#pragma once
#include "runtime/errors.h"
#include <cstdint>

// Translates the outcome of one service (0 or a DOS error number) that ran
// after last_host_error was cleared; DOS_ERR_BAD_HANDLE panics with
// PANIC_BAD_HANDLE.
err_t host_translate(uint16_t dos_error);

// host_call([&] { return dos_open(...); }): clears the last host error,
// performs the service, translates its outcome.
template <class Service> err_t host_call(Service&& service) {
    last_host_error = 0;
    uint16_t e = service();
    return host_translate(e);
}
