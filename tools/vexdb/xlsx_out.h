// Rows as a workbook (.xlsx) through libxlsxwriter in its constant memory
// mode (each row goes to a temporary file as it is written): one sheet per
// table, named after it, the labels as a bold, frozen header row. Text is
// a text cell; with types an integer or a real is a number cell and a date
// a date cell (yyyy-mm-dd). An empty or NULL field is an empty cell. The
// workbook is written beside its target and renamed into place by commit;
// dropped, with nothing left behind, when not committed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "export_targets.h"
#include "row_sink.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

constexpr uint32_t XLSX_MAX_ROWS = 1048576;  // rows of a sheet, the header's among them
constexpr uint32_t XLSX_MAX_COLUMNS = 16384; // columns of a sheet
constexpr size_t XLSX_MAX_CELL_TEXT = 32767; // characters of a text cell
constexpr size_t XLSX_MAX_SHEET_NAME = 31;   // characters of a sheet's name

// The name of a sheet for a table: characters a sheet name cannot hold
// ([ ] : * ? / \, an apostrophe at either end) as '_', cut to 31 characters.
std::string sheet_name(const std::string& table);

class xlsx_out : public row_sink {
  public:
    // header: the labels as the first row, when there are labels.
    xlsx_out(std::string path, bool header) : path_(std::move(path)), header_(header) {}
    ~xlsx_out() override;
    xlsx_out(const xlsx_out&) = delete;
    xlsx_out& operator=(const xlsx_out&) = delete;
    // Starts the workbook.
    outcome open();
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override { return {}; }
    // Writes the workbook and renames it into place.
    outcome commit();
    // The sheets started so far.
    size_t sheets() const { return sheets_; }

  private:
    // Cell (row_, column) = v as a cell of type t.
    outcome put(uint16_t column, std::string_view v, column_type t);
    outcome put_text(uint16_t column, std::string_view v, lxw_format* format);
    outcome about_input(outcome p) const;
    std::string path_, source_, text_;
    output_file file_; // the workbook is written to its temporary
    bool header_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format *bold_ = nullptr, *date_ = nullptr;
    std::vector<column_type> types_;
    std::vector<std::string> names_; // the column names, for messages
    uint32_t row_ = 0;               // the next row of the sheet
    size_t sheets_ = 0;
};

// The workbook of -f xlsx -o FILE: a sheet per input. An input that fails
// before its rows is left out; one that fails after its sheet was started
// leaves the whole workbook unwritten, since a sheet cannot be taken out
// again. Nothing is written when no sheet was started.
std::unique_ptr<export_target> xlsx_workbook(const export_options& o);
