// The header block and the descriptive record built from the label file.
#include "dbf/labels.h"
#include "io/dev.h"
#include "localfs/loc.h"
#include "quillet.h"
#include "startup/failure.h"
#include "text/console.h"

namespace {

char label_line[LABEL_LINE_SIZE];

// Reads every line of the open label channel into the labels area behind
// the sub-record's header word; returns the bytes kept.
uint16_t collect_labels() {
    // Behind the sub-record's header word: room for 4093 bytes.
    std::span<uint8_t> labels(recbuf.data + 2, sizeof recbuf.data - 2);
    uint16_t used = 0;
    int16_t kept = -1; // end of the last non-blank label; -1: none yet
    err_t n;
    while ((n = io_read(quill.input, label_line, LABEL_LINE_SIZE)) >= 0) {
        if (n > DBF_MAX_PIECE) fatal_error("Maximum size of 255 for a single label exceeded", 0);
        // The label's own length byte is not part of this test, so the
        // area may reach one byte beyond the 4092 a record can carry.
        if (used + n > DBF_MAX_LABELS)
            fatal_error("Maximum size of 4094 for labels record exceeded", 0);
        used = static_cast<uint16_t>(dbf_put_label(
            labels, used,
            std::span(reinterpret_cast<const uint8_t*>(label_line), static_cast<size_t>(n))));
        if (n != 0) kept = static_cast<int16_t>(used);
    }
    if (n != E_EOF) fatal_error("Reading label file", n);
    io_close(quill.input);
    quill.input = nullptr;
    // Blank lines after the last label go; a file of blank lines keeps them all.
    return kept >= 0 ? static_cast<uint16_t>(kept) : used;
}

} // namespace

void write_header_and_labels() {
    write_output(dbf_header_block.data(), DBF_HEADER_SIZE);
    if (quill.opt.label_name[0] == '\0') return;
    print_line("Using labels from %s", display_name(quill.opt.label_name));
    err_t r = io_open(&quill.input, quill.opt.label_name, mode_text);
    if (r < 0) fatal_error("Opening label file", r);
    uint16_t used = collect_labels();
    if (used == 0) fatal_error("Label file contained no label records", 0);
    dbf_put_word(recbuf.data, dbf_labels_word(used));
    write_record(rec_descriptive, static_cast<uint16_t>(used + 2));
}
