// What vexdb export is asked to do, as its options give it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "column_select.h"
#include "csv_writer.h"

// The formats export writes.
enum class output_format { csv, jsonl, sqlite, postgres, xlsx };

struct export_options : shared_options {
    std::string format_name = "csv";           // -f NAME, as given
    bool format_given = false;                 // -f was given
    output_format format = output_format::csv; // the format, once the options are read
    std::string output = "-", table;           // table: --table, for one input only
    csv_style csv;
    bool replace = false;
    bool bom = false; // --bom: a UTF-8 byte-order mark first (CSV)
    column_request columns;
    std::optional<std::string> db; // --db CONNINFO: rows into PostgreSQL
    int busy_ms = 5000;            // --busy-timeout MS: the wait for SQLite's locks
    bool busy_given = false;
};
