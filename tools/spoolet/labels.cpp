// The label file: the labels sub-record of a descriptive record, one
// label per line.
#include "spoolet.h"

#include "dbf/labels.h"
#include "io/dev.h"
#include "localfs/loc.h"
#include "startup/failure.h"
#include "text/console.h"
#include "tools/common/tool_options.h"

namespace {

constexpr uint16_t LABEL_MODE = mode_replace | mode_text | mode_update; // 0x122

} // namespace

void write_label_file(uint16_t length) {
    std::span<const uint8_t> record(dbbuf.bytes + dbbuf.read_pos, length);
    dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + length);
    if (spool.opt.label_name[0] == '\0') return;
    // Sub-records and labels that claim more than the record holds are cut
    // at its end.
    dbf_labels_found found = dbf_find_labels(record);
    if (!found.found) return;
    print_line("Creating label file %s", display_name(spool.opt.label_name));
    err_t e = io_open(&spool.labels, spool.opt.label_name, LABEL_MODE);
    if (e < 0) fatal_error("Creating label file", e);
    dbf_label_reader labels(found.data);
    std::span<const uint8_t> label;
    bool cut = false;
    while (labels.next(label, cut))
        if (io_write(spool.labels, label.data(), static_cast<uint16_t>(label.size())) < 0)
            fatal_error("Writing label file", 0);
    io_close(spool.labels);
    spool.labels = nullptr;
}
