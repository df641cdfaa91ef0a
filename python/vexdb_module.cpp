// vexdb for Python: the database files read as rows of str, as pandas
// DataFrames and as vexdb info's figures, and written from rows of str,
// all through the tables library of the vexdb program (table_file.h).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "column_select.h"
#include "columns.h"
#include "table_file.h"
#include "type_scan.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

#include "docstrings.inc"

// Turns Python calls into reads, walks and writes over the tables library. Reading has two paths:
// reader pulls records into a row_block and hands them out one list at a time, which read_all
// loops over, while to_pandas pushes a whole walk into a column_sink and builds arrays from it.
// Both rest on open_table, which collects damage as the table is read. File reading runs with the
// GIL released and touches no Python object, so failures are carried back as values and raised
// once the GIL is held again. Writing goes row by row through db_writer and ends with commit().
PyObject* damaged_file = nullptr;
PyObject* encoding_error = nullptr;

// The Python error set by an exception object made here.
[[noreturn]] void raise(const py::object& e) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
    throw py::error_already_set();
}

py::object record_or_none(uint64_t record) {
    return record == 0 ? py::none() : py::object(py::int_(record));
}

// Puts the record into the message only when there is one: file a.db gives "a.db:12: what" for
// record 12 and "a.db: what" for record 0. The same facts are set as attributes, so callers need
// not parse the text.
[[noreturn]] void raise_damaged(const std::string& file, uint64_t record, const std::string& what) {
    std::string message = file + ":" + (record ? std::to_string(record) + ": " : " ") + what;
    py::object e = py::reinterpret_borrow<py::object>(damaged_file)(message);
    e.attr("record") = record_or_none(record);
    e.attr("filename") = file;
    raise(e);
}

// OSError(errno, strerror, filename): Python picks the subclass
// (FileNotFoundError, PermissionError, ...).
[[noreturn]] void raise_os_error(int error, const std::string& path, const std::string& what) {
    if (error == 0) raise(py::reinterpret_borrow<py::object>(PyExc_OSError)(path + ": " + what));
    raise(py::reinterpret_borrow<py::object>(PyExc_OSError)(error, std::strerror(error), path));
}

// Takes the record and the field counted from 1, as db_writer counts them, and c as a code point;
// 0 gives a NUL character when no code point is to blame.
[[noreturn]] void raise_encoding(uint64_t record, size_t field, char32_t c,
                                 const std::string& what) {
    std::string message =
        "record " + std::to_string(record) + ", field " + std::to_string(field) + ": " + what;
    py::object e = py::reinterpret_borrow<py::object>(encoding_error)(message);
    e.attr("record") = record;
    e.attr("field") = field;
    e.attr("character") =
        py::reinterpret_steal<py::object>(PyUnicode_FromOrdinal(static_cast<int>(c)));
    raise(e);
}

// The encoding as iconv names it, from any name Python's codecs know.
text_choice text_of(const std::string& encoding) {
    // codecs.lookup raises LookupError for a name Python does not know and folds aliases into one
    // name: latin-1 comes back as iso8859-1 and goes to iconv as ISO8859-1.
    py::object info = py::module_::import("codecs").attr("lookup")(encoding);
    std::string name = info.attr("name").cast<std::string>();
    text_choice t;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    t.encoding = name;
    t.encoding_given = true;
    std::string bad = check_text_choice(t);
    if (!bad.empty())
        throw py::value_error("vexdb cannot convert " + encoding + " (iconv knows no " + name +
                              ")");
    return t;
}

// The file a path names, as the host is to be asked for it: "-" is the
// file of that name, never standard input or output as for the program,
// and a NUL cannot cut a name short.
std::string host_path(const std::filesystem::path& path) {
    std::string p = path.string();
    if (p.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    return is_standard(p) ? "./" + p : p;
}

bool keep_of(const std::string& errors) {
    if (errors == "strict") return false;
    if (errors == "keep") return true;
    throw py::value_error("errors must be 'strict' or 'keep', not '" + errors + "'");
}

// Bytes that are not UTF-8 turn into U+FFFD instead of raising, so damaged text can still be
// shown.
py::str text(std::string_view s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

py::list text_list(const std::vector<std::string>& v) {
    py::list l(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        l[i] = text(v[i]);
    return l;
}

// The column references of columns= as the export's -c takes them: a str
// names a column, an int is its place from 0.
std::vector<std::string> column_refs(const py::object& columns) {
    std::vector<std::string> refs;
    if (columns.is_none()) return refs;
    // A str is itself iterable, so "name" would otherwise be read as four columns n, a, m and e.
    if (py::isinstance<py::str>(columns))
        throw py::type_error("columns is a list of names or places, not one str");
    for (py::handle c : columns) {
        if (py::isinstance<py::str>(c)) {
            refs.push_back(c.cast<std::string>());
        } else if (py::isinstance<py::int_>(c) && !py::isinstance<py::bool_>(c)) {
            // bool is a subclass of int in Python, so the test above shuts out True and False,
            // which would otherwise pass as places 1 and 0. The references made here count from 1:
            // place 0 becomes "1".
            long long i = c.cast<long long>();
            if (i < 0) throw py::value_error("a column's place counts from 0");
            refs.push_back(std::to_string(i + 1));
        } else {
            throw py::type_error("a column is named by a str or placed by an int");
        }
    }
    // An empty result already means the whole row, as for None, so an empty list is refused.
    if (refs.empty()) throw py::value_error("columns names no column");
    return refs;
}

// An open database file as its table, the damage met in order.
struct open_table {
    std::string path, name;
    // Declared in the order of use: table reads through in, and in through fd, so destruction in
    // reverse takes table down first.
    unique_fd fd;
    std::unique_ptr<byte_reader> in;
    std::unique_ptr<table_reader> table;
    std::vector<damage_found> damage;

    // Opens and checks the header; without the GIL. Returns the error
    // to raise: errno (or -1: not a database file, 0 with why: other).
    int open(const std::string& p, const text_choice& t, std::string& why) {
        path = p;
        name = shown_name(p);
        // Cleared first so that an errno left by an earlier call is not reported for this one.
        errno = 0;
        if (auto e = open_input(p, fd)) {
            why = e->what;
            // A descriptor that is open although open_input reported a fault is taken for a
            // directory; otherwise errno tells, and it may be 0 with the reason in why only.
            return fd.get() >= 0 ? EISDIR : errno;
        }
        in = std::make_unique<byte_reader>(fd.get());
        // The callback holds this, so an open_table must stay at its address once opened. It runs
        // while records are being read, without the GIL, and therefore stores plain C++ values
        // only.
        table = std::make_unique<table_reader>(*in, t, [this](uint64_t r, const std::string& w) {
            damage.push_back({r, w});
        });
        if (table->check_header()) return 0;
        if (in->failed()) return why = read_failure(*in), in->error();
        why = "not a database file (it does not start with the 56-byte header block)";
        return -1;
    }
    // With the GIL, after open.
    static void raise_open_failure(int error, const std::string& path, const std::string& why) {
        if (error == -1) raise_damaged(shown_name(path), 0, why);
        raise_os_error(error, path, why);
    }
    // Needs damage to be non-empty; front() on an empty vector is undefined.
    [[noreturn]] void raise_first_damage() const {
        raise_damaged(name, damage.front().record, damage.front().what);
    }
    [[noreturn]] void raise_read_failure() const {
        raise_os_error(in->error(), path, read_failure(*in));
    }
    py::list damage_list() const {
        py::list l;
        for (const auto& d : damage)
            l.append(py::make_tuple(d.record, text(d.what)));
        return l;
    }
};

void open_or_raise(open_table& t, const std::string& path, const text_choice& text) {
    std::string why;
    int error;
    {
        py::gil_scoped_release unlocked;
        error = t.open(path, text, why);
    }
    // The GIL is held again here, as making an exception needs it. A missing table is tested too,
    // because open() can fail with errno 0 before the table is made.
    if (error != 0 || !t.table) open_table::raise_open_failure(error, path, why);
}

// Rows read ahead in a block: fields back to back in one buffer.
struct row_block {
    // Both vectors hold running ends, not lengths. Rows {ab, c} and {d} give bytes "abcd", ends 2,
    // 3, 4 and row_ends 2, 3.
    std::string bytes;
    std::vector<size_t> ends;     // of each field in bytes
    std::vector<size_t> row_ends; // of each row in ends
    size_t next = 0;              // the next row to hand out

    void clear() {
        bytes.clear();
        ends.clear();
        row_ends.clear();
        next = 0;
    }
    bool empty() const { return next >= row_ends.size(); }
    void add(std::span<const std::string_view> fields) {
        for (auto f : fields) {
            bytes.append(f);
            ends.push_back(bytes.size());
        }
        row_ends.push_back(ends.size());
    }
    // The next row as a list of str.
    py::list take() {
        // With rows {ab, c} and {d} and next at 1, first is 2, last is 3 and from is ends[1],
        // which is 3, so the list gets the one field "d". Must not be called on an empty block,
        // where row_ends[next] is out of range.
        size_t first = next == 0 ? 0 : row_ends[next - 1], last = row_ends[next];
        size_t from = first == 0 ? 0 : ends[first - 1];
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(last - first));
        if (list == nullptr) throw py::error_already_set();
        for (size_t i = first; i < last; ++i) {
            PyObject* s = PyUnicode_DecodeUTF8(bytes.data() + from,
                                               static_cast<Py_ssize_t>(ends[i] - from), "replace");
            if (s == nullptr) {
                Py_DECREF(list);
                throw py::error_already_set();
            }
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i - first), s);
            from = ends[i];
        }
        ++next;
        return py::reinterpret_steal<py::list>(list);
    }
};

// Either limit ends a block. Both are tested before a row is added, so the last row may carry
// bytes past 1 MiB.
constexpr size_t BLOCK_ROWS = 4096, BLOCK_BYTES = 1 << 20;

// vexdb.open: the records one block at a time, the GIL released while a
// block is read.
class reader {
  public:
    // errors is checked in the initializer, before the file is opened. The first record is read
    // ahead at once, and current_ marks it as read but not handed out, so fill() starts with it
    // rather than skipping it.
    reader(const std::filesystem::path& path, const std::string& encoding,
           const std::string& errors)
        : keep_(keep_of(errors)) {
        open_or_raise(t_, host_path(path), text_of(encoding));
        py::gil_scoped_release unlocked;
        current_ = t_.table->next();
        ended_ = !current_;
    }
    py::object labels() const {
        if (!t_.table || !t_.table->have_labels()) return py::none();
        return text_list(t_.table->labels());
    }
    uint64_t records() const { return records_; }
    py::list damage() const { return t_.damage_list(); }
    bool closed() const { return !t_.table; }

    // Rows gathered in the block go out before a fault is raised, so a strict reader first
    // delivers what precedes the damage. Since stopped_ is not cleared again, later calls on the
    // open reader raise the same damage.
    py::list next() {
        if (!t_.table) throw py::value_error("the reader is closed");
        if (block_.empty()) refill();
        if (block_.empty()) {
            if (stopped_) t_.raise_first_damage();
            if (t_.table->failed()) t_.raise_read_failure();
            throw py::stop_iteration();
        }
        ++records_;
        return block_.take();
    }
    // Takes table, reader and descriptor down in reverse order of their making. Refused while
    // fill() runs in another thread, which depends on them. A second call does nothing.
    void close() {
        if (busy_) throw py::value_error("the reader is in use in another thread");
        t_.table.reset();
        t_.in.reset();
        t_.fd.reset();
    }

  private:
    void refill() {
        // busy_ is read and set only under the GIL; it is what stops a second thread that gets in
        // while fill() has let go of the GIL.
        if (busy_) throw py::value_error("the reader is in use in another thread");
        if (ended_ || stopped_) return;
        busy_ = true;
        {
            py::gil_scoped_release unlocked;
            fill();
        }
        busy_ = false;
    }
    // Without the GIL: the next block of rows. Strictly read, the rows
    // stop before the first damage.
    void fill() {
        block_.clear();
        while (block_.row_ends.size() < BLOCK_ROWS && block_.bytes.size() < BLOCK_BYTES) {
            if (!current_ && !(current_ = t_.table->next())) {
                ended_ = true;
                // Damage met after the last good row has no row behind it to stop at, so it is
                // noted here.
                stopped_ = !keep_ && !t_.damage.empty();
                return;
            }
            current_ = false;
            std::span<const std::string_view> f = t_.table->fields();
            // Damage recorded by now was met on the way to this row, so the row lies behind it and
            // is left out.
            if (!keep_ && !t_.damage.empty()) {
                stopped_ = true;
                return;
            }
            block_.add(f);
        }
    }

    bool keep_;
    open_table t_;
    row_block block_;
    bool current_ = false, ended_ = false, stopped_ = false, busy_ = false;
    uint64_t records_ = 0;
};

// The column names export gives: the labels made unique, field_N for
// blank ones and for fields past them.
class key_names {
  public:
    explicit key_names(const std::vector<std::string>& labels) {
        for (const auto& l : labels)
            add(l);
    }
    explicit key_names(const table_layout& layout) {
        for (const auto& c : layout.columns)
            add(c.name);
    }
    // Names are made on demand, as a row may have more fields than there are labels. A name is one
    // str shared by the dicts of all rows. The reference returned lasts only until a later call
    // lets keys_ grow.
    const py::str& operator[](size_t i) {
        while (keys_.size() <= i)
            add("");
        return keys_[i];
    }

  private:
    void add(const std::string& label) { keys_.push_back(text(names_.add(label))); }
    column_names names_;
    std::vector<py::str> keys_;
};

py::list read_all(const std::filesystem::path& path, const std::string& encoding,
                  const py::object& columns, bool as_dict, const std::string& errors) {
    std::vector<std::string> refs = column_refs(columns);
    reader r(path, encoding, errors);
    std::vector<std::string> labels;
    py::object l = r.labels();
    if (!l.is_none()) labels = l.cast<std::vector<std::string>>();
    std::optional<column_choice> choice;
    if (!refs.empty()) {
        column_request request;
        request.columns = refs;
        choice.emplace();
        std::string bad = choose_columns(request, host_path(path), labels, width_unknown, *choice);
        if (!bad.empty()) throw py::key_error(bad);
    }
    key_names keys = choice ? key_names(chosen_layout(*choice, nullptr)) : key_names(labels);
    py::list rows;
    py::str empty("");
    for (;;) {
        py::list row;
        try {
            row = r.next();
        } catch (py::stop_iteration&) {
            // reader::next is called directly here, so the end arrives as a C++ exception with no
            // Python error set, and catching it is enough.
            break;
        }
        if (choice) {
            py::list picked(choice->columns.size());
            for (size_t j = 0; j < choice->columns.size(); ++j) {
                size_t s = choice->columns[j].source;
                // source counts from 0; a row too short for a chosen column gives an empty str
                // there.
                picked[j] = s < row.size() ? row[s] : empty;
            }
            row = picked;
        }
        if (!as_dict) {
            rows.append(row);
            continue;
        }
        py::dict d;
        // Without a choice of columns, a short row gives a dict that lacks the later names.
        for (size_t j = 0; j < row.size(); ++j)
            d[keys[j]] = row[j];
        rows.append(d);
    }
    return rows;
}

// ---- to_pandas: the table gathered column by column, then handed to
// pandas as whole arrays.

struct column_data {
    std::string name;
    column_type type = column_type::text;
    std::string bytes;
    std::vector<size_t> ends;
    std::vector<uint8_t> nulls; // one per row once any is NULL
};

// Gathers the rows a walk gives into columns; strictly read, stops at
// the first damage.
class column_sink : public row_sink {
  public:
    // Keeps a reference to the damage list of the table being walked, so that list must outlive
    // the sink.
    column_sink(const std::vector<damage_found>& damage, bool keep)
        : damage_(damage), keep_(keep) {}
    outcome start(const table_layout& layout) override {
        for (const auto& c : layout.columns) {
            columns_.push_back({});
            columns_.back().name = c.name;
            columns_.back().type = c.type;
        }
        names_ = layout.columns;
        return {};
    }
    outcome row(std::span<const std::string_view> fields, std::span<const bool> nulls) override {
        // The text "(damaged)" is a mark that to_pandas knows and drops; the damage itself is
        // raised from the list.
        if (!keep_ && !damage_.empty()) return fail("", "(damaged)");
        while (columns_.size() < fields.size())
            add_column();
        // Goes over every column, not just the fields given: a short row adds an end without
        // bytes, which reads as an empty value, and ends stays at one per row.
        for (size_t j = 0; j < columns_.size(); ++j) {
            column_data& c = columns_[j];
            if (j < fields.size()) c.bytes.append(fields[j]);
            c.ends.push_back(c.bytes.size());
            bool null = j < nulls.size() && nulls[j];
            // Marks begin with the first NULL. If that is the row at index 3, three zeros are
            // filled in for the rows before it, then its own 1 follows.
            if (null && c.nulls.empty()) c.nulls.resize(rows_, 0);
            if (!c.nulls.empty()) c.nulls.push_back(null);
        }
        ++rows_;
        return {};
    }
    outcome finish() override { return {}; }
    std::vector<column_data>& columns() { return columns_; }
    size_t rows() const { return rows_; }

  private:
    // A column past those of the layout: text, named as export names it.
    void add_column() {
        // The names in use are entered first so that the new one is chosen with them in view. Zero
        // ends for the rows so far make the column read as empty there.
        column_names names;
        for (const auto& c : columns_)
            names.add(c.name);
        column_data c;
        c.name = names.add("");
        c.ends.assign(rows_, 0);
        columns_.push_back(std::move(c));
    }
    const std::vector<damage_found>& damage_;
    bool keep_;
    std::vector<column_data> columns_;
    std::vector<column_info> names_;
    size_t rows_ = 0;
};

// Runs one walk of the file into sink (behind a shaped sink when one is
// given); without the GIL. Returns 0 or the open failure as open_table.
struct walk_result {
    int error = 0;
    std::string why;
    outcome problem;
};

// Builds no Python object, as it runs without the GIL; a sink passed to it must not either. t
// stays with the caller, since raise_walk needs it afterwards.
walk_result walk_file(open_table& t, const std::string& path, const text_choice& text,
                      row_sink& sink) {
    walk_result w;
    w.error = t.open(path, text, w.why);
    if (w.error != 0 || !t.table) return w;
    w.problem = walk_rows(*t.table, sink, "", t.name);
    return w;
}

// Raises what a walk met: an open failure, a read failure, the first
// damage when read strictly, a value that fits no type.
void raise_walk(const walk_result& w, open_table& t, bool keep, const std::string& path) {
    // Comes first because the checks after it use t.table, which is null when the file could not
    // be opened.
    if (w.error != 0 || !t.table) open_table::raise_open_failure(w.error, path, w.why);
    if (t.table->failed()) t.raise_read_failure();
    if (!keep && !t.damage.empty()) t.raise_first_damage();
    if (w.problem) {
        std::string where = w.problem->line ? ":" + std::to_string(w.problem->line) : "";
        throw py::value_error(w.problem->file + where + ": " + w.problem->what);
    }
}

py::object object_array(size_t n) {
    return py::module_::import("numpy").attr("empty")(n, "dtype"_a = "object");
}

// Stores o (a new reference) in place i of an object array's data.
void put_object(PyObject** data, size_t i, PyObject* o) {
    if (o == nullptr) throw py::error_already_set();
    // The new object is in place before the old one is released, as the release may run Python
    // code that looks at the array.
    PyObject* old = data[i];
    data[i] = o;
    Py_XDECREF(old);
}

PyObject** object_data(const py::object& array) {
    // Asks for a writable buffer. The view ends on return, but the pointer stays good while the
    // array lives.
    py::buffer_info b = py::buffer(array).request(true);
    return static_cast<PyObject**>(b.ptr);
}

template <class T> T* numeric_data(const py::object& array) {
    py::buffer_info b = py::buffer(array).request(true);
    return static_cast<T*>(b.ptr);
}

py::object column_array(const column_data& c, size_t rows, const py::module_& pd) {
    py::module_ np = py::module_::import("numpy");
    auto value = [&](size_t i) {
        size_t from = i == 0 ? 0 : c.ends[i - 1];
        return std::string_view(c.bytes).substr(from, c.ends[i] - from);
    };
    auto null = [&](size_t i) { return !c.nulls.empty() && c.nulls[i]; };
    switch (c.type) {
    case column_type::integer: {
        // Starting from zeros leaves 0 in the masked places, which the mask turns into NA.
        py::object values = np.attr("zeros")(rows, "dtype"_a = "int64");
        py::object mask = np.attr("zeros")(rows, "dtype"_a = "bool");
        int64_t* v = numeric_data<int64_t>(values);
        bool* m = numeric_data<bool>(mask);
        for (size_t i = 0; i < rows; ++i) {
            std::string_view s = value(i);
            m[i] = null(i);
            if (!m[i]) std::from_chars(s.data(), s.data() + s.size(), v[i]);
        }
        return pd.attr("arrays").attr("IntegerArray")(values, mask);
    }
    case column_type::real: {
        py::object values = np.attr("empty")(rows, "dtype"_a = "float64");
        double* v = numeric_data<double>(values);
        for (size_t i = 0; i < rows; ++i) {
            std::string_view s = value(i);
            // NaN is set first: it is what a NULL shows, and from_chars leaves it alone when it
            // cannot read a number.
            v[i] = std::numeric_limits<double>::quiet_NaN();
            if (!null(i)) std::from_chars(s.data(), s.data() + s.size(), v[i]);
        }
        return values;
    }
    case column_type::date: {
        py::object iso = object_array(rows);
        PyObject** d = object_data(iso);
        for (size_t i = 0; i < rows; ++i) {
            if (null(i)) {
                Py_INCREF(Py_None);
                put_object(d, i, Py_None);
            } else {
                put_object(d, i, text(value(i)).release().ptr());
            }
        }
        // Dates pandas cannot hold as datetime64 stay datetime.date.
        try {
            return pd.attr("to_datetime")(iso, "format"_a = "%Y-%m-%d");
        } catch (py::error_already_set& e) {
            if (!e.matches(pd.attr("errors").attr("OutOfBoundsDatetime"))) throw;
        }
        py::object from_iso = py::module_::import("datetime").attr("date").attr("fromisoformat");
        // Each string is replaced in its place by the date made from it; d still points into iso,
        // and None stays None.
        for (size_t i = 0; i < rows; ++i)
            if (!null(i)) put_object(d, i, from_iso(py::handle(d[i])).release().ptr());
        return iso;
    }
    case column_type::text:
        break;
    }
    py::object values = object_array(rows);
    PyObject** d = object_data(values);
    for (size_t i = 0; i < rows; ++i)
        put_object(d, i, text(value(i)).release().ptr());
    return values;
}

py::object to_pandas(const std::filesystem::path& path_arg, const std::string& encoding,
                     const py::object& columns, bool types, const py::object& date_format,
                     const std::string& errors) {
    py::module_ pd;
    // Tried before anything else, so a missing pandas is told without reading the file. Only
    // ImportError is reworded, with the first error kept as its cause.
    try {
        pd = py::module_::import("pandas");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        py::object err = py::reinterpret_borrow<py::object>(PyExc_ImportError)(
            "vexdb.to_pandas needs pandas (Debian: apt-get install python3-pandas; or pip "
            "install pandas)");
        err.attr("__cause__") = e.value();
        raise(err);
    }
    std::string path = host_path(path_arg);
    bool keep = keep_of(errors);
    text_choice chosen = text_of(encoding);
    column_request request;
    request.columns = column_refs(columns);
    request.auto_types = types;
    if (!date_format.is_none()) {
        if (!types) throw py::value_error("date_format needs types=True");
        request.date_format = date_format.cast<std::string>();
        std::string bad = date_reader::check_format(request.date_format);
        if (!bad.empty()) throw py::value_error(bad);
    }
    std::optional<date_reader> dates;
    if (!request.date_format.empty()) dates.emplace(request.date_format);
    const date_reader* d = dates ? &*dates : nullptr;

    // With types set the file is opened and read twice, each time with its own damage list.
    open_table first, second;
    // Lives outside the if because the second walk is given a pointer to its census.
    std::unique_ptr<scan_sink> scan;
    column_choice choice;
    std::string usage;
    walk_result w;
    if (types) {
        // As export --types auto: a first read for the types and the widest row.
        scan = std::make_unique<scan_sink>(request, d, true);
        {
            py::gil_scoped_release unlocked;
            w = walk_file(first, path, chosen, *scan);
            if (w.error == 0 && first.table && scan->usage().empty())
                usage = choose_columns(request, first.name, scan->labels(), scan->width(), choice);
        }
        if (!scan->usage().empty()) throw py::key_error(scan->usage());
        // Passing true leaves damage unraised here; the second walk reads the file again and
        // raises what it meets when read strictly.
        raise_walk(w, first, true, path);
        if (!usage.empty()) throw py::key_error(usage);
    }
    column_sink sink(second.damage, keep);
    shaped_sink shaped(sink, request, d);
    if (types) shaped.set_choice(choice, &scan->census());
    {
        py::gil_scoped_release unlocked;
        row_sink& to = request.any() ? static_cast<row_sink&>(shaped) : sink;
        w = walk_file(second, path, chosen, to);
    }
    // With types off there was no first read, so a wrong column reference shows only in this walk.
    if (!shaped.usage().empty()) throw py::key_error(shaped.usage());
    if (w.problem && w.problem->what == "(damaged)") w.problem.reset();
    raise_walk(w, second, keep, path);
    py::dict frame;
    for (const auto& c : sink.columns())
        frame[text(c.name)] = column_array(c, sink.rows(), pd);
    py::object df = pd.attr("DataFrame")(frame);
    // With no columns at all the index is set by hand to an empty RangeIndex instead of the one
    // pandas would choose.
    if (sink.columns().empty()) df = pd.attr("DataFrame")("index"_a = pd.attr("RangeIndex")(0));
    return df;
}

py::object info(const std::filesystem::path& path, bool types, const py::object& date_format) {
    std::optional<date_reader> dates;
    if (!date_format.is_none()) {
        if (!types) throw py::value_error("date_format needs types=True");
        std::string f = date_format.cast<std::string>();
        std::string bad = date_reader::check_format(f);
        if (!bad.empty()) throw py::value_error(bad);
        dates.emplace(f);
    }
    std::string name = host_path(path);
    file_info f;
    {
        py::gil_scoped_release unlocked;
        // With types off examine gets a null census. The census is built on a pointer into dates,
        // which is therefore declared outside this block.
        std::optional<type_census> census;
        if (types) census.emplace(dates ? &*dates : nullptr);
        f = examine(name, census ? &*census : nullptr);
    }
    if (!f.opened) raise_os_error(f.error, name, f.why);
    std::string json = info_json(f, types);
    return py::module_::import("json").attr("loads")(text(json));
}

// ---- write

// s as UTF-8; a lone surrogate is an encoding error of record, field.
std::string_view utf8_of(const py::handle& s, uint64_t record, size_t field) {
    if (!PyUnicode_Check(s.ptr()))
        throw py::type_error("record " + std::to_string(record) + ", field " +
                             std::to_string(field) + ": a field is a str, not " +
                             std::string(Py_TYPE(s.ptr())->tp_name));
    Py_ssize_t n = 0;
    // The bytes belong to the str and last as long as it does, so the view must be used while the
    // caller holds s.
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (p != nullptr) return std::string_view(p, static_cast<size_t>(n));
    // The error of the failed conversion is dropped so that the search below runs with none
    // pending; U+D800 to U+DFFF are code points UTF-8 cannot carry.
    PyErr_Clear();
    Py_ssize_t length = PyUnicode_GetLength(s.ptr());
    for (Py_ssize_t i = 0; i < length; ++i) {
        Py_UCS4 c = PyUnicode_ReadChar(s.ptr(), i);
        if (c >= 0xD800 && c <= 0xDFFF)
            raise_encoding(record, field, c, code_point_name(c) + " is not a character");
    }
    throw py::error_already_set();
}

class db_writer {
  public:
    db_writer(const std::string& path, const text_choice& t, bool lossy)
        : path_(path), enc_(t, lossy), encoding_(t.encoding) {
        errno = 0;
        if (auto e = out_.create(path)) raise_os_error(errno, path, e->what);
        writer_ = std::make_unique<byte_writer>(out_, 1 << 20);
        writer_->put(dbf_header_block.data(), DBF_HEADER_SIZE);
    }
    // Must come before the first row(); write_file keeps to that, nothing here checks it. The
    // labels count as record 1 in messages but not in the row total, so the first row after them
    // is record 2.
    void labels(const py::handle& labels) {
        encode(labels);
        uint64_t kept;
        size_t size;
        if (auto f = lay_out_labels_record(views_, record_, size, kept)) fault(*f);
        writer_->put(record_.data(), size);
    }
    void row(const py::handle& row) {
        encode(row);
        size_t size;
        if (auto f = lay_out_data_record(views_, record_, size)) fault(*f);
        writer_->put(record_.data(), size);
        ++rows_;
    }
    // flush() goes first, so that bytes still held in writer_ reach out_ before it is committed.
    // The count returned leaves out the labels record.
    uint64_t commit() {
        if (!writer_->flush()) raise_os_error(writer_->error(), path_, write_failure(*writer_));
        errno = 0;
        if (auto e = out_.commit()) raise_os_error(errno, path_, e->what);
        return rows_;
    }

  private:
    [[noreturn]] void fault(const layout_fault& f) {
        throw py::value_error("record " + std::to_string(number_) + ": " + f.what);
    }
    void encode(const py::handle& fields) {
        ++number_;
        // A str is a sequence of strs, so "abc" would pass as three fields; a generator is no
        // sequence and is refused as well.
        if (py::isinstance<py::str>(fields) || py::isinstance<py::bytes>(fields) ||
            !PySequence_Check(fields.ptr()))
            throw py::type_error("record " + std::to_string(number_) +
                                 ": a row is a sequence of str, not " +
                                 std::string(Py_TYPE(fields.ptr())->tp_name));
        py::sequence seq = py::reinterpret_borrow<py::sequence>(fields);
        size_t n = seq.size();
        // Grown before the loop and not inside it: views_ points into these strings, and growing
        // would move them. It does not shrink either; after a row of 5 fields, a row of 2 reuses
        // two strings and views_ holds just 2.
        if (encoded_.size() < n) encoded_.resize(n);
        views_.clear();
        for (size_t i = 0; i < n; ++i) {
            py::object item = seq[i];
            std::string_view in = utf8_of(item, number_, i + 1);
            size_t at = 0;
            std::string why = enc_.encode(in, encoded_[i], at);
            if (!why.empty()) {
                uint32_t c = 0; // none when the fault is a byte that is not UTF-8
                utf8_decode(in.data() + at, in.size() - at, &c);
                raise_encoding(number_, i + 1, c, why);
            }
            views_.emplace_back(encoded_[i]);
        }
    }

    std::string path_;
    db_text_encoder enc_;
    std::string encoding_;
    output_file out_;
    std::unique_ptr<byte_writer> writer_;
    std::vector<std::string> encoded_;
    std::vector<std::string_view> views_;
    record_room record_{};
    uint64_t number_ = 0, rows_ = 0;
};

uint64_t write_file(const std::filesystem::path& path, const py::iterable& rows,
                    const py::object& labels, const std::string& encoding, bool lossy) {
    // The output is created before the first row is taken. Rows are drawn one by one, so a
    // generator works; if it raises, commit() is not reached.
    db_writer w(host_path(path), text_of(encoding), lossy);
    if (!labels.is_none()) w.labels(labels);
    for (py::handle row : rows)
        w.row(row);
    return w.commit();
}

} // namespace

PYBIND11_MODULE(vexdb, m) {
    m.doc() = DOC_MODULE;
    // Both exceptions derive from ValueError, so a caller catching that gets them too. The globals
    // keep their own references, which the raise functions borrow from.
    damaged_file =
        PyErr_NewExceptionWithDoc("vexdb.DamagedFile", DOC_DAMAGED_FILE, PyExc_ValueError, nullptr);
    encoding_error = PyErr_NewExceptionWithDoc("vexdb.EncodingError", DOC_ENCODING_ERROR,
                                               PyExc_ValueError, nullptr);
    if (damaged_file == nullptr || encoding_error == nullptr) throw py::error_already_set();
    m.add_object("DamagedFile", py::handle(damaged_file));
    m.add_object("EncodingError", py::handle(encoding_error));
    m.attr("__version__") = VEXDB_VERSION;

    // No constructor is bound, so Python gets a Reader only from open().
    py::class_<reader>(m, "Reader", DOC_READER)
        .def_property_readonly("labels", &reader::labels, DOC_READER_LABELS)
        .def_property_readonly("records", &reader::records, DOC_READER_RECORDS)
        .def_property_readonly("damage", &reader::damage, DOC_READER_DAMAGE)
        .def_property_readonly("closed", &reader::closed, "True once the reader is closed.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &reader::next)
        .def("close", &reader::close, DOC_READER_CLOSE)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](reader& r, py::args) {
            r.close();
            // False lets an exception from inside the with block go on.
            return false;
        });

    // The reader comes back in a unique_ptr, the default holder of pybind11, so the Python object
    // owns it and frees it.
    m.def(
        "open",
        [](const std::filesystem::path& path, const std::string& encoding,
           const std::string& errors) { return std::make_unique<reader>(path, encoding, errors); },
        "path"_a, "encoding"_a = "cp850", "errors"_a = "strict", DOC_OPEN);
    m.def("read", &read_all, "path"_a, "encoding"_a = "cp850", "columns"_a = py::none(),
          "as_dict"_a = false, "errors"_a = "strict", DOC_READ);
    m.def("to_pandas", &to_pandas, "path"_a, "encoding"_a = "cp850", "columns"_a = py::none(),
          "types"_a = false, "date_format"_a = py::none(), "errors"_a = "strict", DOC_TO_PANDAS);
    m.def("info", &info, "path"_a, "types"_a = false, "date_format"_a = py::none(), DOC_INFO);
    m.def("write", &write_file, "path"_a, "rows"_a, "labels"_a = py::none(), "encoding"_a = "cp850",
          "lossy"_a = false, DOC_WRITE);
}
