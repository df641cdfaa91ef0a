#include "xlsx_library.h"

#include "shared_library.h"

const xlsx_functions* xlsx = nullptr;

namespace {

// The name the library is installed under at run time (Debian's
// libxlsxwriter4).
constexpr const char* LIBXLSXWRITER = "libxlsxwriter.so.4";

} // namespace

bool xlsx_load(std::string& why) {
    static xlsx_functions f;
    if (xlsx) return true;
    void* lib = open_library(LIBXLSXWRITER, "libxlsxwriter", "libxlsxwriter4", why);
    if (lib == nullptr) return false;
        // Each function by the name it has in the library.
#define FOUND(name) look_up(lib, f.name, #name)
    if (!(FOUND(format_set_bold) && FOUND(format_set_num_format) && FOUND(lxw_strerror) &&
          FOUND(lxw_workbook_free) && FOUND(workbook_add_format) && FOUND(workbook_add_worksheet) &&
          FOUND(workbook_close) && FOUND(workbook_new_opt) && FOUND(workbook_validate_sheet_name) &&
          FOUND(worksheet_freeze_panes) && FOUND(worksheet_write_datetime) &&
          FOUND(worksheet_write_number) && FOUND(worksheet_write_string))) {
        why = std::string("cannot load libxlsxwriter: ") + LIBXLSXWRITER +
              " lacks a function vexdb calls";
        return false;
    }
#undef FOUND
    xlsx = &f;
    return true;
}
