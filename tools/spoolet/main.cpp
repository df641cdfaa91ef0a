// spoolet: converts a database file into delimited text.
#include "localfs/loc.h"
#include "spoolet.h"
#include "startup/start.h"

int main(int argc, char** argv) {
    lib_early_start(argc, argv);
    lib_start({&local_device});
    spoolet_main();
}
