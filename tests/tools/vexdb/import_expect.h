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

// Every file in the folder but those named: what a run left behind.
inline std::vector<std::string> left_behind(const vexdb_dir& d,
                                            const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const auto& n : d.listing())
        if (std::find(given.begin(), given.end(), n) == given.end()) out.push_back(n);
    return out;
}
