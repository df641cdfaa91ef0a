// Every allocation of a spoolet conversion made to fail in turn.
#include <gtest/gtest.h>

#include "support/alloc_sweep.h"

using namespace faults;

namespace {

TEST(allocation_failures, spoolet_every_allocation_in_turn) {
    std::string dbf = header_block() + labels_record({"Name", "Tel"}) + data_record({"ab", "c"}) +
                      data_record({"last"});
    alloc_sweep(
        {"spoolet",
         {{"DATA.DBF", dbf}},
         {"-Q", "-Lnames", "data"},
         {"DATA.TXT", "NAMES.LAB"},
         {"command line", "Creating output file", "Opening input file", "Creating label file"}});
}

} // namespace
