// What import writes for rows, built by hand from the file layout: every
// row one data record of every field, after the labels.
#pragma once
#include <string>
#include <vector>

#include "support/expected.h"
#include "vexdb_run.h"

inline std::string database(const rows& rs, const std::vector<std::string>& labels = {}) {
    std::string s = header_block();
    if (!labels.empty()) s += labels_record(labels);
    for (const auto& r : rs)
        s += data_record(r);
    return s;
}
