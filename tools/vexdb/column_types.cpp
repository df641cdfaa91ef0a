/*
 * Maps column types to names and back through one table, indexed by the enum's value.
 */
#include "column_types.h"

namespace {
// Keep in the order of column_type's enumerators.
constexpr std::string_view NAMES[] = {"text", "integer", "real", "date"};
}

std::string_view type_name(column_type t) {
    return NAMES[static_cast<size_t>(t)];
}

std::optional<column_type> type_from_name(std::string_view name) {
    for (size_t i = 0; i < std::size(NAMES); ++i)
        if (NAMES[i] == name) return static_cast<column_type>(i);
    return std::nullopt;
}
