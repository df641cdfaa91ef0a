/*
 * The sample is read once for each candidate delimiter, and the field counts of its rows are
 * tallied to see how well they agree. split_sample does the counting and the two choosers compare
 * its results. choose_delimiter takes the candidate with the most agreeing rows and refuses a tie,
 * while better_than_comma wants all counted rows to agree and keeps the comma if they do.
 */
#include "delimiter_guess.h"

#include <map>

#include "csv_reader.h"

delimiter_split split_sample(std::string_view sample, bool whole, char delimiter) {
    delimiter_split s;
    s.delimiter = delimiter;
    memory_source in(std::span(reinterpret_cast<const uint8_t*>(sample.data()), sample.size()));
    csv_reader reader(in, std::string(1, delimiter));
    csv_row row;
    std::vector<size_t> counts;
    bool ended = false;
    while (counts.size() < DELIMITER_ROWS) {
        csv_reader::status st = reader.next(row);
        if (st == csv_reader::status::too_long) continue; // no count to tell
        if (st != csv_reader::status::row) {
            // Stays false when the row limit stops the loop, so a last row is dropped only where
            // the sample itself ran out.
            ended = true;
            break;
        }
        counts.push_back(row.size());
    }
    // The row read last before the end of a cut sample may go on past it.
    if (!whole && ended && !counts.empty()) counts.pop_back();
    std::map<size_t, size_t> rows_with;
    for (size_t c : counts)
        ++rows_with[c];
    s.rows = counts.size();
    // The map goes up by field count and >= lets a later one win, so of equal tallies the larger
    // count is taken: rows of 3, 3, 5 and 5 fields give fields 5, most 2. Rows of one field still
    // count in s.rows, which keeps even() false.
    for (const auto& [fields, rows] : rows_with)
        if (fields > 1 && rows >= s.most) {
            s.fields = fields;
            s.most = rows;
        }
    return s;
}

std::string delimiter_name(char delimiter) {
    if (delimiter == '\t') return "TAB";
    return std::string("'") + delimiter + "'";
}

std::optional<delimiter_split> choose_delimiter(std::string_view sample, bool whole,
                                                std::string& why) {
    std::vector<delimiter_split> splits;
    for (char c : DELIMITER_CANDIDATES)
        splits.push_back(split_sample(sample, whole, c));
    if (splits[0].rows == 0) return splits[0]; // nothing to split
    const delimiter_split* best = nullptr;
    // On equal tallies the first candidate stays best; the loop below then finds the tie, so the
    // order of the candidates decides nothing here.
    for (const auto& s : splits)
        if (s.fields > 1 && (!best || s.most > best->most)) best = &s;
    std::string tied;
    size_t ties = 0;
    for (const auto& s : splits)
        if (best && s.fields > 1 && s.most == best->most) {
            tied += (ties++ ? " and " : "") + delimiter_name(s.delimiter);
        }
    // Two candidates that each split 8 rows alike make ties 2 and are refused, even if their field
    // counts differ.
    if (best && ties == 1) return *best;
    why = "cannot tell the delimiter: " +
          (best ? tied + " split as many rows alike" : std::string("no candidate splits a row")) +
          " (tried ";
    for (size_t i = 0; i < splits.size(); ++i) {
        const delimiter_split& s = splits[i];
        why += (i ? "; " : "") + delimiter_name(s.delimiter) + ": ";
        why += s.fields < 2 ? std::string("no row split")
                            : std::to_string(s.fields) + " fields in " + std::to_string(s.most) +
                                  " of " + std::to_string(s.rows) + " rows";
    }
    why += "); name it with -d";
    return std::nullopt;
}

// Here order does decide: the first even candidate after the comma is taken. A sample without rows
// is even for none, as fields stays 0, and gives nullopt.
std::optional<char> better_than_comma(std::string_view sample, bool whole) {
    if (split_sample(sample, whole, ',').even()) return std::nullopt;
    for (char c : DELIMITER_CANDIDATES)
        if (c != ',' && split_sample(sample, whole, c).even()) return c;
    return std::nullopt;
}
