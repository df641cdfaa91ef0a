// Column names for JSON keys and SQLite columns: a blank label becomes
// field_N, a name taken before (compared as SQLite compares identifiers,
// without regard to ASCII case) gets _2, _3, ...
#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <vector>

class column_names {
  public:
    // The name of the next column, from its label (empty: none).
    const std::string& add(const std::string& label);
    size_t size() const { return names_.size(); }
    const std::string& operator[](size_t i) const { return names_[i]; }
    const std::vector<std::string>& all() const { return names_; }

  private:
    std::vector<std::string> names_;
    std::set<std::string> taken_; // lower case
};

// ASCII letters to lower case; other bytes unchanged.
std::string ascii_lower(std::string s);
