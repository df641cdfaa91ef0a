// Every allocation of a quillet conversion made to fail in turn.
#include <gtest/gtest.h>

#include "support/alloc_sweep.h"

using namespace faults;

namespace {

TEST(allocation_failures, quillet_every_allocation_in_turn) {
    alloc_sweep(
        {"quillet",
         {{"NAMES.LAB", "Name\r\nTel\r\n"}, {"DATA.TXT", "ab,c\r\nx,,y\r\nlast\r\n"}},
         {"-Lnames", "data"},
         {"DATA.DBF"},
         {"command line", "Creating output file", "Opening label file", "Opening input file"}});
}

} // namespace
