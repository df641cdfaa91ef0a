// libxlsxwriter, loaded when a run first writes a workbook rather than when
// vexdb starts: it brings libcrypto, libminizip and libz, about 2 MB of
// resident memory and 2 ms of start-up that every other command would
// carry. The functions keep libxlsxwriter's own names.
#pragma once
#include <xlsxwriter.h>

#include <string>

struct xlsx_functions {
    decltype(&::format_set_bold) format_set_bold;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::lxw_strerror) lxw_strerror;
    decltype(&::lxw_workbook_free) lxw_workbook_free;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::workbook_close) workbook_close;
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_validate_sheet_name) workbook_validate_sheet_name;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes;
    decltype(&::worksheet_write_datetime) worksheet_write_datetime;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_string) worksheet_write_string;
};

// The functions once xlsx_load has succeeded; nullptr before.
extern const xlsx_functions* xlsx;
// Loads libxlsxwriter and looks up every function; false with the reason
// in why when the library or one of its functions is missing.
bool xlsx_load(std::string& why);
