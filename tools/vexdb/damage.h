// The words for the damage a database file can hold, one for each kind,
// as export reports it and info lists it.
#pragma once
#include <cstddef>
#include <string>

// The damage a database file can hold, as export and info find it.
enum class damage_kind {
    record_cut,         // the file ends inside a record
    header_word_cut,    // the file ends inside a record's header word
    labels_cut,         // the labels run past the end of their record
    piece_cut,          // a field piece runs past the end of its record
    label_not_encoding, // label ITEM (from 1) is not text in ENCODING
    field_not_encoding, // field ITEM (from 1) is not text in ENCODING
};
// The words for a piece of damage; item and encoding for the last two only.
std::string damage_text(damage_kind kind, size_t item = 0, const std::string& encoding = "");
