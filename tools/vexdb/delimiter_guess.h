// Which delimiter splits a text's first rows evenly: each candidate (',',
// ';', TAB, '|') is tried with the CSV reader itself on the first 1000
// rows or 1 MB, whichever ends first.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t DELIMITER_SAMPLE = 1 << 20; // bytes looked at
constexpr size_t DELIMITER_ROWS = 1000;      // rows looked at
constexpr char DELIMITER_CANDIDATES[] = {',', ';', '\t', '|'};

// How one delimiter splits the rows looked at.
struct delimiter_split {
    char delimiter = ',';
    size_t rows = 0;   // rows looked at
    size_t fields = 0; // the number of fields, above one, most rows have; 0: none has two
    size_t most = 0;   // rows that have that number
    bool even() const { return fields > 1 && most == rows; }
};

// Splits sample (the text's beginning; all of it when whole) at delimiter.
// A row that the end of a cut sample may have cut short is not counted.
delimiter_split split_sample(std::string_view sample, bool whole, char delimiter);

// "','" or "TAB".
std::string delimiter_name(char delimiter);

// -d auto: how the candidate that gives its number of fields on the most
// rows splits them; nullopt when none gives more than one field, or two give
// as many rows, and why tells what was tried. A sample of no rows takes ','.
std::optional<delimiter_split> choose_delimiter(std::string_view sample, bool whole,
                                                std::string& why);

// Without -d: when ',' does not split the rows evenly but another candidate
// does, that one; else nullopt.
std::optional<char> better_than_comma(std::string_view sample, bool whole);
