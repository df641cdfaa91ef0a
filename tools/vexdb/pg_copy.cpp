/*
 * Builds the SQL statements and COPY rows for a PostgreSQL table as plain text, without talking to
 * a server. A layout goes through pg_layout_columns into a pg_columns, whose names are then cut
 * and unique, and the statement builders and append_copy_row all take their columns from it in
 * that order. Text is checked for NUL bytes and bad UTF-8 on the way, names before any statement
 * is built and values as they are escaped.
 */
#include "pg_copy.h"

#include <array>
#include <cstdint>

#include "charset/cp850_utf8.h"

namespace {

// How COPY's text format takes each byte.
enum byte_kind : uint8_t { plain, escaped, nul, multibyte };

// Bytes not set here keep the value 0, which is plain only because plain is the first enumerator.
// Other control bytes stay plain too, since COPY takes them as they are.
constexpr std::array<uint8_t, 256> byte_kinds() {
    std::array<uint8_t, 256> k{};
    k[0] = nul;
    k['\\'] = k['\t'] = k['\n'] = k['\r'] = escaped;
    for (size_t c = 0x80; c < 256; ++c)
        k[c] = multibyte;
    return k;
}
constexpr std::array<uint8_t, 256> KIND = byte_kinds();

constexpr const char* NUL_FAULT = "holds a NUL byte";
constexpr const char* UTF8_FAULT = "is not UTF-8";

// The length of the UTF-8 character at p (n bytes there), 0 when none is.
size_t utf8_length(const char* p, size_t n) {
    uint32_t cp;
    return utf8_decode(p, n, &cp);
}

// Appends v escaped; returns the fault, or nullptr.
const char* append_field(std::string& out, std::string_view v) {
    const char* p = v.data();
    // from is the start of the run not yet copied. Plain bytes and whole UTF-8 characters only
    // lengthen the run; an escape flushes it. For "a", tab, "b" the output gets "a", then
    // backslash and "t", then "b" after the loop.
    size_t n = v.size(), from = 0;
    for (size_t i = 0; i < n;) {
        uint8_t k = KIND[static_cast<unsigned char>(p[i])];
        if (k == plain) {
            ++i;
            continue;
        }
        if (k == nul) return NUL_FAULT;
        if (k == multibyte) {
            size_t len = utf8_length(p + i, n - i);
            if (len == 0) return UTF8_FAULT;
            i += len;
            continue;
        }
        out.append(p + from, i - from);
        out += '\\';
        char c = p[i];
        out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        from = ++i;
    }
    out.append(p + from, n - from);
    return nullptr;
}

std::string joined_names(const pg_quote& q, const pg_columns& c) {
    std::string s;
    for (size_t i = 0; i < c.size(); ++i)
        s += (i ? ", " : "") + q(c.name(i));
    return s;
}

} // namespace

const char* pg_type(column_type t) {
    switch (t) {
    case column_type::integer:
        return "bigint";
    case column_type::real:
        return "double precision";
    case column_type::date:
        return "date";
    default:
        return "text";
    }
}

const char* pg_text_fault(std::string_view v) {
    for (size_t i = 0; i < v.size();) {
        uint8_t k = KIND[static_cast<unsigned char>(v[i])];
        if (k == nul) return NUL_FAULT;
        if (k != multibyte) {
            ++i;
            continue;
        }
        size_t len = utf8_length(v.data() + i, v.size() - i);
        if (len == 0) return UTF8_FAULT;
        i += len;
    }
    return nullptr;
}

std::string pg_name(std::string_view name) {
    if (name.size() <= PG_NAME_BYTES) return std::string(name);
    size_t cut = PG_NAME_BYTES;
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte, which is left out. With 62 ASCII bytes and then a two-byte character, the cut
    // goes from 63 to 62.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut));
}

outcome pg_columns::add(const std::string& name, column_type type) {
    if (const char* fault = pg_text_fault(name))
        return fail("", "the name of column " + std::to_string(names_.size() + 1) + " " + fault +
                            ", which a PostgreSQL name cannot");
    std::string unique = pg_name(name);
    // The suffix counts within the 63 bytes, so the name gives way to it: "_2" leaves 61 bytes,
    // "_10" leaves 60. Three columns called "a" become "a", "a_2" and "a_3".
    for (size_t n = 2; taken_.count(unique) != 0; ++n) {
        std::string suffix = "_" + std::to_string(n);
        unique = pg_name(name.substr(0, PG_NAME_BYTES - suffix.size())) + suffix;
    }
    taken_.insert(unique);
    names_.push_back(unique);
    types_.push_back(type);
    return {};
}

void pg_columns::widen(size_t count) {
    while (names_.size() < count)
        add("field_" + std::to_string(names_.size() + 1), column_type::text);
}

outcome pg_check_width(size_t count) {
    if (count <= PG_MAX_COLUMNS) return {};
    return fail("", std::to_string(count) + " columns, more than the " +
                        std::to_string(PG_MAX_COLUMNS) + " a PostgreSQL table can have");
}

outcome pg_layout_columns(const table_layout& layout, pg_columns& out) {
    if (const char* fault = pg_text_fault(layout.table))
        return fail("",
                    "the table name " + std::string(fault) + ", which a PostgreSQL name cannot");
    if (auto e = pg_check_width(layout.columns.size())) return e;
    for (const auto& c : layout.columns)
        if (auto e = out.add(c.name, c.type)) return e;
    return {};
}

std::string pg_create_table(const pg_quote& q, const std::string& table, const pg_columns& c) {
    std::string s = "CREATE TABLE " + q(table) + " (";
    for (size_t i = 0; i < c.size(); ++i)
        s += (i ? ", " : "") + q(c.name(i)) + " " + pg_type(c.type(i));
    return s + ")";
}

std::string pg_add_columns(const pg_quote& q, const std::string& table, const pg_columns& c,
                           size_t from) {
    std::string s = "ALTER TABLE " + q(table);
    // Needs from below c.size(), or the statement has no action. With from 2 and four columns it
    // adds the third and fourth.
    for (size_t i = from; i < c.size(); ++i)
        s += std::string(i > from ? "," : "") + " ADD COLUMN " + q(c.name(i)) + " " +
             pg_type(c.type(i));
    return s;
}

std::string pg_copy_in(const pg_quote& q, const std::string& table, const pg_columns& c) {
    std::string s = "COPY " + q(table);
    // Empty parentheses are no valid column list, so a table without columns gets none.
    if (c.size() > 0) s += " (" + joined_names(q, c) + ")";
    return s + " FROM STDIN";
}

outcome append_copy_row(std::string& out, std::span<const std::string_view> fields,
                        std::span<const bool> nulls, const pg_columns& columns) {
    size_t had = out.size();
    // The columns set the length of the row, not the fields: fields past the last column would be
    // dropped, so the caller widens the columns first. An empty field stays empty text, distinct
    // from NULL, and a field that reads \N has its backslash escaped and so is not taken for NULL.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += '\t';
        if (i >= fields.size() || (i < nulls.size() && nulls[i])) {
            out += "\\N";
            continue;
        }
        if (const char* fault = append_field(out, fields[i])) {
            // Takes back the fields of this row already written, so the buffer still ends at a
            // whole row.
            out.resize(had);
            return fail("", "column " + columns.name(i) + " " + fault +
                                ", which PostgreSQL text cannot hold");
        }
    }
    out += '\n';
    return {};
}
