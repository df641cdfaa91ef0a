// quillet: converts a delimited text file into a database file.
#include "localfs/loc.h"
#include "quillet.h"
#include "startup/start.h"

int main(int argc, char** argv) {
    lib_early_start(argc, argv);
    lib_start({&local_device});
    quillet_main();
}
