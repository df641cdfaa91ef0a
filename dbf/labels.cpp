// Labels: length-prefixed texts of at most 255 bytes in one sub-record of
// type 4 inside the descriptive record (type 3).
#include "dbf/labels.h"

#include <cstring>

// The two-byte label AB at used 0 is stored as 02 41 42 and returns 3. The size must be checked
// beforehand, since the cast would turn 256 into a length byte of 0.
size_t dbf_put_label(std::span<uint8_t> area, size_t used, std::span<const uint8_t> label) {
    area[used] = static_cast<uint8_t>(label.size());
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!label.empty()) std::memcpy(area.data() + used + 1, label.data(), label.size());
    return used + 1 + label.size();
}

// Counts back from the end to the last non-blank label: A, blank, B, blank gives 3. Blank labels
// in between stay, as they hold the positions of those after them.
size_t dbf_labels_kept(std::span<const std::string_view> labels) {
    for (size_t n = labels.size(); n > 0; --n)
        if (!labels[n - 1].empty()) return n;
    return labels.size();
}

// All sizes are checked before the first byte is written, so an error leaves out untouched.
// Trailing blank labels are not dropped here; a caller who wants that passes only the first
// dbf_labels_kept labels.
dbf_labels_built dbf_put_labels_record(std::span<const std::string_view> labels,
                                       std::span<uint8_t> out) {
    dbf_labels_built r;
    size_t kept = labels.size();
    if (kept == 0) {
        r.error = dbf_labels_error::no_labels;
        return r;
    }
    size_t used = 0;
    for (size_t i = 0; i < kept; ++i) {
        if (labels[i].size() > DBF_MAX_PIECE) {
            r.error = dbf_labels_error::label_too_long;
            r.label = i;
            return r;
        }
        used += 1 + labels[i].size();
    }
    // The 4 bytes are the two header words. At the limit of 4092 label bytes, the record's data
    // with the inner word is 4094, just DBF_MAX_RECORD.
    if (used > DBF_MAX_LABELS || used + 4 > out.size()) {
        r.error = dbf_labels_error::labels_too_long;
        return r;
    }
    auto area = out.subspan(4);
    size_t at = 0;
    for (size_t i = 0; i < kept; ++i)
        at = dbf_put_label(
            area, at,
            std::span(reinterpret_cast<const uint8_t*>(labels[i].data()), labels[i].size()));
    // The outer length includes the inner header word, but not its own. With 3 label bytes the
    // words are 0x3005 and 0x4003, and the whole record is 7 bytes.
    dbf_put_word(out.data(), dbf_word(rec_descriptive, static_cast<uint16_t>(used + 2)));
    dbf_put_word(out.data() + 2, dbf_labels_word(static_cast<uint16_t>(used)));
    r.size = used + 4;
    return r;
}

dbf_labels_found dbf_find_labels(std::span<const uint8_t> descriptive) {
    dbf_labels_found r;
    size_t at = 0;
    // The subtraction cannot wrap: length is cut to what is left, so at never passes the end.
    while (descriptive.size() - at >= 2) {
        uint16_t word = dbf_get_word(descriptive.data() + at);
        at += 2;
        size_t length = dbf_word_length(word);
        size_t left = descriptive.size() - at;
        bool cut = length > left;
        if (cut) length = left;
        if (dbf_word_type(word) == rec_labels) {
            r.found = true;
            r.cut = cut;
            r.data = descriptive.subspan(at, length);
            return r;
        }
        at += length;
    }
    return r;
}

// A length byte of 5 with 3 bytes left gives those 3 with cut set, and the next call returns
// false. A zero length byte gives an empty label and the walk goes on.
bool dbf_label_reader::next(std::span<const uint8_t>& label, bool& cut) {
    if (pos_ >= data_.size()) return false;
    size_t n = data_[pos_++];
    size_t left = data_.size() - pos_;
    cut = n > left;
    if (cut) n = left;
    label = data_.subspan(pos_, n);
    pos_ = cut ? data_.size() : pos_ + n;
    return true;
}

bool dbf_read_labels(std::span<const uint8_t> data, std::vector<std::string>& labels) {
    labels.clear();
    dbf_label_reader reader(data);
    std::span<const uint8_t> label;
    bool cut = false, damaged = false;
    while (reader.next(label, cut)) {
        labels.emplace_back(reinterpret_cast<const char*>(label.data()), label.size());
        // next sets cut anew for each label, so the damage is gathered separately; the cut label's
        // remaining bytes are still kept.
        damaged = damaged || cut;
    }
    return damaged;
}
