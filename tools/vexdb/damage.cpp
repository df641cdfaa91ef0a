/*
 * Gives the message for each kind of damage; only the encoding kinds use item, as in "label 3
 * holds bytes that are not UTF-8".
 */
#include "damage.h"

std::string damage_text(damage_kind kind, size_t item, const std::string& encoding) {
    switch (kind) {
    case damage_kind::record_cut:
        return "the file ends inside this record";
    case damage_kind::header_word_cut:
        return "the file ends inside a record header word";
    case damage_kind::labels_cut:
        return "the labels run past the end of the record";
    case damage_kind::piece_cut:
        return "a field piece runs past the end of the record";
    case damage_kind::label_not_encoding:
        return "label " + std::to_string(item) + " holds bytes that are not " + encoding;
    case damage_kind::field_not_encoding:
        return "field " + std::to_string(item) + " holds bytes that are not " + encoding;
    }
    // Reached only by a value that is no enumerator, since every case above returns.
    return "damaged";
}
