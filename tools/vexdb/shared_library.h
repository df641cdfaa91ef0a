// Libraries vexdb loads when a run first needs them rather than when it
// starts (libpq for PostgreSQL, libxlsxwriter for workbooks): loaded at
// start, they and the libraries they bring would cost every run of every
// command their start-up time and resident memory.
#pragma once
#include <string>

#include "host.h"

// Opens the library by its run-time file name; nullptr when it cannot, with
// why = "cannot load NAME (Debian: apt-get install PACKAGE): " and the
// loader's reason.
void* open_library(const char* file, const char* name, const char* package, std::string& why);

// f = the function called symbol in lib; false when lib lacks it.
template <class F> bool look_up(void* lib, F& f, const char* symbol) {
    f = reinterpret_cast<F>(sys.dlsym(lib, symbol));
    return f != nullptr;
}
