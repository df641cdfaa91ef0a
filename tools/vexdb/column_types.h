// Column types, and what a row sink is told about the columns of a table
// before its rows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a column holds. Values reach a sink as text in one form per type:
// text as it is; an integer as std::to_chars writes its int64_t; a real as
// the shortest form std::to_chars writes of its double; a date in ISO 8601
// (1994-12-31). A NULL field is empty text marked in the row's nulls.
enum class column_type : uint8_t { text, integer, real, date };

// "text", "integer", "real" or "date".
std::string_view type_name(column_type t);
// The type a name above stands for; nullopt for any other.
std::optional<column_type> type_from_name(std::string_view name);

// One column of a table, as a sink is told at start.
struct column_info {
    std::string label; // the header row's text (after --rename); empty: none
    std::string name;  // unique and never blank: the JSON key, the SQL column
    column_type type = column_type::text;
};

// What a sink is told before the rows of one table.
struct table_layout {
    std::string table;  // the table or sheet to fill: --table, or after the input
    std::string source; // the input as messages name it
    std::vector<column_info> columns;
    bool labelled = false; // the columns have labels: a header row, JSON objects
    // Every row has exactly columns.size() fields. When false a row may have
    // more; those extra fields are text columns with no label.
    bool complete = false;
};
