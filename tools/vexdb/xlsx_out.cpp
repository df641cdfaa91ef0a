/*
 * Turns rows of text fields into the sheets of one workbook, calling libxlsxwriter through the
 * table that xlsx_load fills. An xlsx_out must be opened before start adds a sheet, and row then
 * fills that sheet through put and put_text, which share the current sheet and row counter.
 * Nothing reaches the target's name until commit has closed the workbook and renamed the
 * temporary. The export target at the end carries one xlsx_out across the inputs and decides in
 * close whether it is committed or dropped.
 */
#include "xlsx_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "charset/cp850_utf8.h"
#include "host.h"
#include "xlsx_library.h"

namespace {

// 9007199254740992 is 2^53; the next integer, 9007199254740993, has no double of its own and would
// turn into its neighbour.
constexpr int64_t EXACT_IN_DOUBLE = int64_t{1} << 53; // integers a number cell holds exactly

// The characters of s when it is UTF-8 without NUL, or why it cannot be a cell.
const char* text_fault(std::string_view s, size_t& characters) {
    // Code points are counted, not bytes. On a fault the count covers only what came before it, so
    // it is of use only with a nullptr result.
    characters = 0;
    for (size_t i = 0; i < s.size(); ++characters) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The library takes the text as a C string, so a NUL would end the cell early.
        if (c == 0) return "holds a NUL byte";
        if (c < 0x80) {
            ++i;
            continue;
        }
        uint32_t cp;
        size_t len = utf8_decode(s.data() + i, s.size() - i, &cp);
        if (len == 0) return "is not UTF-8";
        i += len;
    }
    return nullptr;
}

// The date of "YYYY-MM-DD", the form dates reach a sink in; false for
// another form and for a year before 1900, which a date cell cannot show.
bool read_date(std::string_view v, lxw_datetime& d) {
    auto number = [&](size_t from, size_t n, int& out) {
        auto r = std::from_chars(v.data() + from, v.data() + from + n, out);
        // from_chars is content with a leading number, so the end is checked too: the month "1a"
        // stops at the 'a' and is refused.
        return r.ec == std::errc() && r.ptr == v.data() + from + n;
    };
    // The length is tested first, which keeps v[4], v[7] and the three fixed slices inside the
    // view.
    if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
    d = lxw_datetime{};
    return number(0, 4, d.year) && number(5, 2, d.month) && number(8, 2, d.day) && d.year >= 1900;
}

// t = v, with the '_' of every "_xHHHH_" in it written "_x005F_": a
// spreadsheet reads "_xHHHH_" as the character U+HHHH (libxlsxwriter writes
// control characters so), and the text must come back as it was.
void assign_cell_text(std::string& t, std::string_view v) {
    t.clear();
    // from is the start of the text not copied yet; it stays 0 when there is nothing to escape,
    // and the last append then copies all of v.
    size_t from = 0;
    for (size_t at = v.find("_x"); at != std::string_view::npos; at = v.find("_x", at + 1)) {
        // An escape takes seven bytes, so this bound also covers the digits that the loop below
        // reads.
        bool escape = at + 7 <= v.size() && v[at + 6] == '_';
        for (size_t k = at + 2; escape && k < at + 6; ++k)
            escape = std::isxdigit(static_cast<unsigned char>(v[k])) != 0;
        if (!escape) continue;
        t.append(v, from, at - from);
        t += "_x005F";
        // The '_' itself is still to be copied and closes the escape just written: "_x0041_"
        // becomes "_x005F_x0041_". The search goes on one byte further, so a sequence that shares
        // its first '_' with the end of this one is found too.
        from = at;
    }
    t.append(v, from, std::string_view::npos);
}

// Runs f with standard error going to a temporary file that is dropped:
// libxlsxwriter tells its failures there itself, naming the temporary
// workbook; the caller tells them the user's way. errno stays f's.
template <class F> auto quietly(F f) {
    // Text already buffered must go to the real standard error before the descriptor is switched.
    std::fflush(stderr);
    int saved = sys.dup(STDERR_FILENO);
    std::FILE* drop = std::tmpfile();
    // When dup or tmpfile fails, f still runs, only with its messages showing.
    if (saved >= 0 && drop) sys.dup2(fileno(drop), STDERR_FILENO);
    auto r = f();
    int error = errno;
    // What f left in the buffer is pushed into the temporary file before the old descriptor comes
    // back.
    std::fflush(stderr);
    if (saved >= 0) {
        sys.dup2(saved, STDERR_FILENO);
        sys.close(saved);
    }
    if (drop) std::fclose(drop);
    errno = error;
    return r;
}

std::string xlsx_failure(lxw_error e) {
    return xlsx->lxw_strerror(e);
}

} // namespace

std::string sheet_name(const std::string& table) {
    std::string out;
    size_t characters = 0;
    // Each pass adds one character to out, kept or replaced, so the cut falls between characters
    // and never inside one.
    for (size_t i = 0; i < table.size() && characters < XLSX_MAX_SHEET_NAME; ++characters) {
        unsigned char c = static_cast<unsigned char>(table[i]);
        uint32_t cp;
        size_t len = c < 0x80 ? 1 : utf8_decode(table.data() + i, table.size() - i, &cp);
        if (len == 0 || c < 0x20 ||
            std::string_view("[]:*?/\\").find(static_cast<char>(c)) != std::string_view::npos) {
            out += '_';
            // A byte that does not decode is replaced alone, and decoding resumes at the next
            // byte.
            i += len == 0 ? 1 : len;
            continue;
        }
        out.append(table, i, len);
        i += len;
    }
    // front and back below need a character to look at. The apostrophes are tested after the cut,
    // since it can bring one to the end.
    if (out.empty()) out = "Sheet";
    if (out.front() == '\'') out.front() = '_';
    if (out.back() == '\'') out.back() = '_';
    return out;
}

// book_ is still set here only when commit was not reached, as commit clears it.
xlsx_out::~xlsx_out() {
    if (book_) xlsx->lxw_workbook_free(book_);
}

outcome xlsx_out::about_input(outcome p) const {
    if (p) p->file = source_;
    return p;
}

outcome xlsx_out::open() {
    std::string why;
    if (!xlsx_load(why)) return fail(path_, why);
    // A workbook is made under a temporary name and renamed into place.
    if (auto e = file_.create(path_, "a workbook")) return e;
    lxw_workbook_options options{};
    // In this mode rows must be written in ascending order, which row_ ensures by only going up
    // within a sheet.
    options.constant_memory = LXW_TRUE;
    book_ = xlsx->workbook_new_opt(file_.temp_path().c_str(), &options);
    if (!book_) return fail(path_, "cannot start the workbook");
    bold_ = xlsx->workbook_add_format(book_);
    date_ = xlsx->workbook_add_format(book_);
    if (!bold_ || !date_) return fail(path_, "out of memory");
    xlsx->format_set_bold(bold_);
    xlsx->format_set_num_format(date_, "yyyy-mm-dd");
    return {};
}

outcome xlsx_out::start(const table_layout& layout) {
    source_ = layout.source;
    if (layout.columns.size() > XLSX_MAX_COLUMNS)
        return about_input(fail("", std::to_string(layout.columns.size()) +
                                        " columns, more than the " +
                                        std::to_string(XLSX_MAX_COLUMNS) + " a sheet holds"));
    // A name another sheet has (without regard to case) gets _2, _3, ...
    std::string base = sheet_name(layout.table), name = base;
    // "orders" after a sheet "Orders" becomes "orders_2".
    for (size_t n = 2; xlsx->workbook_validate_sheet_name(book_, name.c_str()) != LXW_NO_ERROR;
         ++n) {
        std::string suffix = "_" + std::to_string(n);
        // The suffix counts towards the 31 characters: with "_2", 29 bytes of the base are kept.
        // This cut is by bytes, so sheet_name runs again to replace what is left of a split
        // character.
        name = sheet_name(base.substr(0, XLSX_MAX_SHEET_NAME - suffix.size())) + suffix;
        if (n > XLSX_MAX_COLUMNS) return fail(path_, "no name is left for another sheet");
    }
    sheet_ = xlsx->workbook_add_worksheet(book_, name.c_str());
    if (!sheet_) return fail(path_, "cannot add the sheet " + name);
    // Counted before the header is written, so a label that fails also counts as a started sheet
    // in xlsx_target::end.
    ++sheets_;
    row_ = 0;
    types_.clear();
    names_.clear();
    for (const auto& c : layout.columns) {
        types_.push_back(c.type);
        names_.push_back(c.name);
    }
    // Without a header row_ stays 0 and the first data row takes the top of the sheet.
    if (!header_ || !layout.labelled) return {};
    xlsx->worksheet_freeze_panes(sheet_, 1, 0);
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const std::string& label = layout.columns[i].label;
        if (label.empty()) continue;
        if (auto e = put_text(static_cast<uint16_t>(i), label, bold_))
            return about_input(fail("", "the label of " + e->what));
    }
    row_ = 1;
    return {};
}

outcome xlsx_out::put_text(uint16_t column, std::string_view v, lxw_format* format) {
    auto where = [&] {
        return "column " + (column < names_.size() ? names_[column] : std::to_string(column + 1));
    };
    size_t characters;
    if (const char* fault = text_fault(v, characters))
        return fail("", where() + " " + fault + ", which a workbook cannot hold");
    if (characters > XLSX_MAX_CELL_TEXT)
        return fail("", where() + " holds " + std::to_string(characters) +
                            " characters, more than the " + std::to_string(XLSX_MAX_CELL_TEXT) +
                            " a cell holds");
    // text_ is a member so that its buffer is reused from cell to cell; it also gives the
    // terminated string that a view lacks.
    assign_cell_text(text_, v);
    lxw_error e = xlsx->worksheet_write_string(sheet_, row_, column, text_.c_str(), format);
    if (e != LXW_NO_ERROR) return fail("", where() + ": " + xlsx_failure(e));
    return {};
}

outcome xlsx_out::put(uint16_t column, std::string_view v, column_type t) {
    const char* end = v.data() + v.size();
    lxw_error e = LXW_NO_ERROR;
    if (t == column_type::integer) {
        int64_t n = 0;
        auto r = std::from_chars(v.data(), end, n);
        // Beyond 2^53 a number cell would round: the digits stay text.
        if (r.ec == std::errc() && r.ptr == end && n <= EXACT_IN_DOUBLE && n >= -EXACT_IN_DOUBLE)
            e = xlsx->worksheet_write_number(sheet_, row_, column, static_cast<double>(n), nullptr);
        else
            return put_text(column, v, nullptr);
    } else if (t == column_type::real) {
        double d = 0;
        auto r = std::from_chars(v.data(), end, d);
        // A value that is not wholly a number, or is out of a double's range such as 1e999, is
        // kept as text.
        if (r.ec != std::errc() || r.ptr != end) return put_text(column, v, nullptr);
        e = xlsx->worksheet_write_number(sheet_, row_, column, d, nullptr);
    } else if (t == column_type::date) {
        lxw_datetime d;
        if (!read_date(v, d)) return put_text(column, v, nullptr);
        e = xlsx->worksheet_write_datetime(sheet_, row_, column, &d, date_);
    } else {
        return put_text(column, v, nullptr);
    }
    if (e != LXW_NO_ERROR)
        return fail("", "column " + std::to_string(column + 1) + ": " + xlsx_failure(e));
    return {};
}

outcome xlsx_out::row(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    // row_ counts from 0, so at 1048576 the rows 0 to 1048575 are all taken.
    if (row_ >= XLSX_MAX_ROWS)
        return about_input(fail("", "more rows than a sheet holds (" +
                                        std::to_string(XLSX_MAX_ROWS) + " with the header)"));
    if (fields.size() > XLSX_MAX_COLUMNS)
        return about_input(fail("", std::to_string(fields.size()) + " fields, more than the " +
                                        std::to_string(XLSX_MAX_COLUMNS) +
                                        " columns a sheet holds"));
    for (size_t i = 0; i < fields.size(); ++i) {
        // nulls may be shorter than fields or empty; fields past its end count as not NULL.
        if (fields[i].empty() || (i < nulls.size() && nulls[i])) continue;
        column_type t = i < types_.size() ? types_[i] : column_type::text;
        if (auto e = put(static_cast<uint16_t>(i), fields[i], t)) return about_input(e);
    }
    ++row_;
    return {};
}

outcome xlsx_out::commit() {
    // Cleared so that the message below gives a system reason only when the close itself left one.
    errno = 0;
    lxw_error e = quietly([&] { return xlsx->workbook_close(book_); });
    // workbook_close frees the workbook even when it fails, so the destructor must not free it
    // again.
    book_ = nullptr;
    if (e != LXW_NO_ERROR)
        return fail(path_, "cannot write the workbook: " + xlsx_failure(e) +
                               (errno != 0 ? " (" + os_error() + ")" : ""));
    return file_.commit();
}

namespace {

class xlsx_target : public export_target {
  public:
    explicit xlsx_target(const export_options& o) : o_(o) {}
    outcome begin(const export_job& job, row_sink*& sink) override {
        if (same_file(job.input, job.output))
            return fail(job.output, "is the input file itself; name another output");
        if (!book_) {
            book_ = std::make_unique<xlsx_out>(job.output, o_.csv.header);
            if (auto e = book_->open()) {
                // With the half-opened workbook dropped, close has nothing to write and a later
                // input tries to open afresh.
                book_.reset();
                return e;
            }
        }
        input_ = job.input;
        // end compares with this to see whether the input got as far as a sheet. With one sheet
        // before, a failure that leaves the count at 1 merely omits the input; at 2 it spoils the
        // workbook.
        sheets_before_ = book_->sheets();
        sink = book_.get();
        return {};
    }
    outcome end(bool ok) override {
        if (!ok && book_ && book_->sheets() > sheets_before_ && spoilt_by_.empty())
            spoilt_by_ = input_;
        return {};
    }
    outcome close() override {
        if (!book_) return {};
        // Taken out of the member, the workbook is destroyed on every return below, and only the
        // last one commits it.
        std::unique_ptr<xlsx_out> book = std::move(book_);
        // The failure of the one sheet was told already.
        if (!spoilt_by_.empty() && book->sheets() == 1) return {};
        if (!spoilt_by_.empty())
            return fail(o_.output, "not written, since the sheet of " + shown_name(spoilt_by_) +
                                       " failed after its first rows");
        if (book->sheets() == 0) return {};
        return book->commit();
    }

  private:
    // Held by reference: the options must outlive the target.
    const export_options& o_;
    std::unique_ptr<xlsx_out> book_;
    std::string input_, spoilt_by_;
    size_t sheets_before_ = 0;
};

} // namespace

std::unique_ptr<export_target> xlsx_workbook(const export_options& o) {
    return std::make_unique<xlsx_target>(o);
}
