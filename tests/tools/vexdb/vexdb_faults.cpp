// vexdb with a fault plan: the program's own run, preceded by the plan read
// from FAULT_PLAN. Built for the fault tests only.
#include "program.h"
#include "vexdb_fault_plan.h"

int main(int argc, char** argv) {
    install_vexdb_fault_plan();
    return vexdb_main(argc, argv);
}
