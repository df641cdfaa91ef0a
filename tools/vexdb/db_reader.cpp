/*
 * Checks the file header, then reads records in sequence, each a two-byte word that gives the
 * length of the data after it.
 */
#include "db_reader.h"

#include <algorithm>

bool db_reader::check_header() {
    if (in_.fill(DBF_HEADER_SIZE) < DBF_HEADER_SIZE) return false;
    if (!std::equal(dbf_header_block.begin(), dbf_header_block.end(), in_.data())) return false;
    in_.consume(DBF_HEADER_SIZE);
    return true;
}

bool db_reader::next_read(db_record& r) {
    size_t have = in_.fill(2);
    if (have < 2) {
        // One leftover byte is a cut word, none a plain end.
        ended_in_word_ = have == 1;
        if (have == 1) in_.consume(1);
        return false;
    }
    uint16_t word = dbf_get_word(in_.data());
    in_.consume(2);
    return take(r, word, in_.fill(dbf_word_length(word)));
}
