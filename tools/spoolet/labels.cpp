// The label file: the labels sub-record of a descriptive record, one
// label per line.
#include "spoolet.h"

#include "dbf/dbf.h"
#include "io/dev.h"
#include "localfs/loc.h"
#include "runtime/errors.h"
#include "text/console.h"
#include "tools/common/tool_options.h"

namespace {

constexpr uint16_t LABEL_MODE = mode_replace | mode_text | mode_update; // 0x122

// Writes the labels in [at, end); a label that claims more than is left
// gives what is left and ends the labels.
void write_labels(const uint8_t* at, const uint8_t* end) {
    while (at < end) {
        uint16_t n = *at++;
        uint16_t left = static_cast<uint16_t>(end - at);
        bool cut = n > left;
        if (cut) n = left;
        if (io_write(spool.labels, at, n) < 0) fatal_error("Writing label file", 0);
        if (cut) return;
        at += n;
    }
}

} // namespace

void write_label_file(uint16_t length) {
    const uint8_t* at = dbbuf.bytes + dbbuf.read_pos;
    const uint8_t* end = at + length;
    dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + length);
    if (spool.label_name[0] == '\0') return;
    // A sub-record needs its whole header word inside the record; its data
    // is cut at the record's end.
    while (end - at >= 2) {
        uint16_t word = dbf_get_word(at);
        at += 2;
        uint16_t sub_length = dbf_word_length(word);
        const uint8_t* sub_end = sub_length > end - at ? end : at + sub_length;
        if (dbf_word_type(word) != rec_labels) {
            at = sub_end;
            continue;
        }
        print_line("Creating label file %s", display_name(spool.label_name));
        err_t e = io_open(&spool.labels, spool.label_name, LABEL_MODE);
        if (e < 0) fatal_error("Creating label file", e);
        write_labels(at, sub_end);
        io_close(spool.labels);
        spool.labels = nullptr;
        return;
    }
}
