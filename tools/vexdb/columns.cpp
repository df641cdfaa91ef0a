/*
 * Names columns in call order: of two clashing labels the earlier stays bare, the later gets a
 * suffix.
 */
#include "columns.h"

namespace {
bool blank(const std::string& s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}
} // namespace

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const std::string& column_names::add(const std::string& label) {
    std::string base = blank(label) ? "field_" + std::to_string(names_.size() + 1) : label;
    std::string name = base;
    // Labels a, A, a_2 become a, A_2, a_2_2.
    for (size_t n = 2; taken_.count(ascii_lower(name)) != 0; ++n)
        name = base + "_" + std::to_string(n);
    taken_.insert(ascii_lower(name));
    names_.push_back(name);
    // Valid until the next add, which may move the strings.
    return names_.back();
}
