// Library start-up: the marks and the saved command line before the
// tool's main routine, then the semaphore, default path and devices.
#include "startup/start.h"

#include <csignal>
#include <cstddef>

#include "host/host.h"
#include "io/dev.h"
#include "io/sem.h"
#include "localfs/loc.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "text/cmdline.h"

namespace {

constexpr size_t MAX_CHAINS = 16;

// A reader that leaves early makes console writes fail, which is ignored,
// instead of ending the program; a file size limit reaches the write that
// crosses it as an error, which the file channel reports as a full disk.
void ignore_host_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    host.sigaction(SIGPIPE, &ignore, nullptr);
    host.sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace

void lib_early_start(int argc, char** argv) {
    ignore_host_signals();
    mem_marks();
    cmd_capture(argc, argv);
}

void lib_start(std::initializer_list<device*> chains) {
    io_semaphore = sem_create(0);

    // The queries' results are not examined: each leaves a usable text.
    char drive[3] = "";
    char dir[NAME_MAX_BYTES] = "\\";
    current_drive(drive);
    current_directory(dir, sizeof dir);
    str_concat_list(fs_default_path, NAME_MAX_BYTES, {"LOC::", drive, dir});

    // The chains (at most 16), up to a null pointer the caller may or may
    // not write.
    static device* table[MAX_CHAINS + 1];
    size_t n = 0;
    for (device* d : chains) {
        if (d == nullptr || n == MAX_CHAINS) break;
        table[n++] = d;
    }
    table[n] = nullptr;
    dev_install(table);
}
