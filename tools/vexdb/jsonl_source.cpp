/*
 * Turns each non-blank line of the input into one row by running a SAX parse over it. The parser's
 * events go to line_fields, which hands top-level keys and values to key() and field() of the
 * source and rebuilds nested values as text first. Those two store the values by column, and
 * next() then points the row's views at them. Column names gather over the whole input, while the
 * values belong to the current line only.
 */
#include "jsonl_source.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "json.h"
#include "text_codec.h"

namespace {

using json = nlohmann::json;

// One line's events as fields: values at the top level of the line's
// object or array become fields, nested ones are written back as compact
// JSON text into the field they belong to. Never throws: a fault stops
// the parse with its reason kept.
class line_fields : public nlohmann::json_sax<json> {
  public:
    line_fields(jsonl_source& to, bool objects) : to_(to), objects_(objects) {}
    std::string fault;

    // At the top level null gives an empty field; inside a nested value the word itself is
    // written, so that the text stays JSON.
    bool null() override { return scalar("", "null"); }
    bool boolean(bool v) override { return scalar(v ? "true" : "false", v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
    // The number's source text is used rather than the parsed double, so 1.10 stays 1.10 and no
    // digits are lost to rounding.
    bool number_float(number_float_t, const string_t& s) override { return number(s); }
    bool string(string_t& s) override {
        if (depth_ == 0) return top_level("a string");
        if (depth_ == 1) return to_.field(std::move(s)), true;
        separate();
        append_json_string(text_, s);
        return true;
    }
    bool binary(binary_t&) override { return true; } // JSON text holds none
    bool start_object(std::size_t) override { return open('{'); }
    bool start_array(std::size_t) override { return open('['); }
    bool end_object() override { return close('}'); }
    bool end_array() override { return close(']'); }
    bool key(string_t& k) override {
        // A top-level key only chooses the column for the value that follows; nested keys become
        // part of the text.
        if (depth_ == 1) return to_.key(k), true;
        separate();
        append_json_string(text_, k);
        text_ += ':';
        after_key_ = true;
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ..."
        std::string what = e.what();
        // Each line is parsed on its own, so the parser's line number tells nothing; the reason is
        // kept from the column on, and next() supplies the real line.
        size_t at = what.find("column ");
        fault = "not valid JSON: " + (at == std::string::npos ? what : what.substr(at));
        return false;
    }

  private:
    bool top_level(const char* what) {
        fault = std::string(what) + (objects_ ? ", not a JSON object" : ", not a JSON array");
        return false;
    }
    bool scalar(const char* field, const char* text) {
        if (depth_ == 0) return top_level(text[0] == 'n' ? "null" : "true or false");
        if (depth_ == 1) return to_.field(field), true;
        separate();
        text_ += text;
        return true;
    }
    bool number(const std::string& text) {
        if (depth_ == 0) return top_level("a number");
        if (depth_ == 1) return to_.field(text), true;
        separate();
        text_ += text;
        return true;
    }
    // The comma before a nested value that follows another.
    void separate() {
        // For [1,{"b":2}] the 1 gets no comma as the first element, the inner object gets one, "b"
        // none as the first key, and 2 none because it follows a key.
        if (!after_key_ && !first_.empty() && !first_.back()) text_ += ',';
        if (!first_.empty()) first_.back() = false;
        after_key_ = false;
    }
    bool open(char bracket) {
        if (depth_ == 0) {
            // The outermost bracket must match the mode; it opens the row itself and is neither
            // written to text_ nor pushed on first_.
            if ((bracket == '{') != objects_) return top_level(objects_ ? "an array" : "an object");
            depth_ = 1;
            return true;
        }
        // A new nested value starts here. text_ still holds whatever the last move left in it, so
        // it is cleared before use.
        if (depth_ == 1)
            text_.clear();
        else
            separate();
        text_ += bracket;
        first_.push_back(true);
        ++depth_;
        return true;
    }
    bool close(char bracket) {
        --depth_;
        // The row's own bracket closes without a pop, as open() pushed nothing for it.
        if (depth_ == 0) return true;
        text_ += bracket;
        first_.pop_back();
        // Back at the top level, the finished text is one field.
        if (depth_ == 1) to_.field(std::move(text_));
        return true;
    }

    jsonl_source& to_;
    bool objects_;
    int depth_ = 0; // containers open
    std::string text_;
    std::vector<bool> first_; // per nested container: nothing written in it yet
    bool after_key_ = false;
};

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

outcome jsonl_source::open() {
    return input_.open(o_.path, o_.input_encoding, o_.lossy);
}

// A key met before keeps its column, so a key repeated within one object overwrites the earlier
// value; a new key takes the next free column.
void jsonl_source::key(const std::string& k) {
    auto [it, added] = columns_.try_emplace(k, names_.size());
    if (added) names_.push_back(k);
    column_ = it->second;
}

void jsonl_source::field(std::string value) {
    // Objects place a value by its key's column, arrays by the number of fields so far.
    size_t at = o_.objects ? column_ : count_;
    if (values_.size() <= at) {
        values_.resize(at + 1);
        present_.resize(at + 1, false);
    }
    values_[at] = std::move(value);
    present_[at] = true;
    // count_ is one past the highest column filled, not the number of values: an object giving
    // only column 2 yields count_ 3, with columns 0 and 1 marked absent.
    if (at + 1 > count_) count_ = at + 1;
}

// line_ = the next line, its line end cut (and line_cut_ set when it was
// longer than MAX_LINE); false at the end of the text.
bool jsonl_source::read_line() {
    byte_reader& in = input_.reader();
    line_.clear();
    line_cut_ = false;
    bool any = false;
    for (;;) {
        if (in.available() == 0 && in.fill(1) == 0) break;
        any = true;
        const char* p = reinterpret_cast<const char*>(in.data());
        size_t n = in.available();
        const void* lf = std::memchr(p, '\n', n);
        size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
        // Only what still fits under MAX_LINE is kept, but the whole piece is consumed, so an
        // overlong line is read to its end and the next call starts on a fresh line.
        size_t keep = line_.size() + take > MAX_LINE ? MAX_LINE - line_.size() : take;
        line_cut_ = line_cut_ || keep < take;
        line_.append(p, keep);
        in.consume(lf ? take + 1 : take);
        if (lf) break;
    }
    // Nothing at all was read, unlike an empty line, which still had its newline. A last line
    // without a newline is returned as usual.
    if (!any) return false;
    ++line_number_;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    // A byte order mark can stand only at the very start of the text, and the parser should see
    // the JSON after it.
    if (line_number_ == 1 && line_.starts_with("\xEF\xBB\xBF")) line_.erase(0, 3);
    return true;
}

import_source::status jsonl_source::next(source_row& row, problem& fault) {
    for (;;) {
        if (!read_line()) {
            // read_line() returns false both at the end and when reading stops early; finish()
            // tells the two apart.
            if (auto e = input_.finish()) {
                fault = *e;
                return status::failed;
            }
            return status::end;
        }
        // Blank lines give no row but have been counted, so later messages still name the right
        // line.
        if (blank(line_)) continue;
        if (line_cut_) {
            fault = fail(name(), line_number_,
                         "the line is longer than 1 MiB, more than a record can hold");
            return status::bad_row;
        }
        if (utf8_invalid_at(line_) != std::string::npos) {
            fault = fail(name(), line_number_,
                         o_.input_encoding.empty() ? "invalid UTF-8 (try --input-encoding auto)"
                                                   : "invalid UTF-8");
            return status::bad_row;
        }
        count_ = 0;
        // values_ keeps strings from earlier lines; clearing the marks is what stops them from
        // showing up in this row.
        std::fill(present_.begin(), present_.end(), false);
        line_fields sax(*this, o_.objects);
        if (!json::sax_parse(line_.begin(), line_.end(), &sax)) {
            fault = fail(name(), line_number_, sax.fault);
            return status::bad_row;
        }
        // The views are made only after the parse, since field() may resize values_ and move its
        // strings. They last until the next call overwrites them.
        row.fields.resize(count_);
        for (size_t i = 0; i < count_; ++i)
            row.fields[i] = present_[i] ? std::string_view(values_[i]) : std::string_view("");
        lines_.assign(count_, line_number_);
        row.lines = lines_;
        row.number = line_number_;
        return status::row;
    }
}
