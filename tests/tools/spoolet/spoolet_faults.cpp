// spoolet with a fault plan: the program's own main sequence, preceded by
// the plan read from FAULT_PLAN. Built for the fault tests only.
#include "localfs/loc.h"
#include "spoolet.h"
#include "startup/start.h"
#include "support/fault_plan.h"

int main(int argc, char** argv) {
    install_fault_plan();
    lib_early_start(argc, argv);
    lib_start({&local_device});
    spoolet_main();
}
