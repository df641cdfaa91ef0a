// Running vexdb, quillet and Python's csv module in a fresh folder, and
// rows in a form all three can be compared in.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"

using rows = std::vector<std::vector<std::string>>;

const std::string VEXDB = BIN_DIR "/vexdb";
const std::string QUILLET = BIN_DIR "/quillet";

// The names in a folder, sorted: shows what a run left behind.
inline std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct vexdb_dir : temp_dir {
    child_result vexdb(const std::vector<std::string>& args, const std::string& input = "") const {
        return run_program(VEXDB, args, path, input);
    }
    child_result quillet(const std::vector<std::string>& args) const {
        return run_program(QUILLET, args, path);
    }
    void put(const std::string& name, const std::string& bytes) const {
        write_file(file(name), bytes);
    }
    std::string get(const std::string& name) const { return read_file(file(name)); }
    std::vector<std::string> listing() const { return folder_listing(path); }
};

// The bytes of s as lower-case hex digits, two a byte.
inline std::string lower_hex(const std::string& s) {
    const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Rows as text lines: every field as ':' and its bytes in hex, so that
// empty fields, line ends and any byte survive the trip through Python.
inline std::string hex_rows(const rows& rs) {
    const char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto& r : rs) {
        for (const auto& f : r) {
            out += ':';
            for (unsigned char c : f) {
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        out += '\n';
    }
    return out;
}

inline rows parse_hex_rows(const std::string& text) {
    rows rs;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl - from);
        from = nl + 1;
        std::vector<std::string> r;
        for (size_t at = 0; at < line.size();) {
            size_t next = line.find(':', at + 1);
            if (next == std::string::npos) next = line.size();
            std::string f;
            for (size_t k = at + 1; k + 1 < next; k += 2)
                f += static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16));
            r.push_back(f);
            at = next;
        }
        rs.push_back(r);
    }
    return rs;
}

// The reference: Python's csv module in a child process.
const char PY_ROWS[] = R"(
import csv, sys
def put(rows):
    for r in rows:
        sys.stdout.write(''.join(':' + f.encode('utf-8', 'surrogateescape').hex() for f in r) + '\n')
def get():
    rows = []
    for line in sys.stdin.read().split('\n')[:-1]:
        rows.append([bytes.fromhex(f).decode('utf-8', 'surrogateescape') for f in line.split(':')[1:]])
    return rows
)";

// Rows of the CSV file at path as Python's csv.reader gives them (blank
// lines, which it gives as empty rows, left out).
// The delimiter is one character, in UTF-8.
inline rows python_read(const std::string& path, const std::string& delimiter) {
    std::string script =
        std::string(PY_ROWS) +
        "with open(sys.argv[1], encoding='utf-8-sig', errors='surrogateescape', newline='') as f:\n"
        "    put([r for r in csv.reader(f, delimiter=sys.argv[2]) if r])\n";
    child_result r = run_program("/usr/bin/env", {"python3", "-c", script, path, delimiter}, "/");
    return parse_hex_rows(r.out);
}
inline rows python_read(const std::string& path, char delimiter = ',') {
    return python_read(path, std::string(1, delimiter));
}

// What Python's csv.writer(f, lineterminator=...) writes for the rows.
inline std::string python_write(const rows& rs, const std::string& terminator,
                                const std::string& delimiter) {
    std::string script =
        std::string(PY_ROWS) +
        "import io\n"
        "out = io.TextIOWrapper(sys.stdout.buffer, encoding='utf-8', errors='surrogateescape', "
        "newline='')\n"
        "csv.writer(out, lineterminator=sys.argv[1], delimiter=sys.argv[2]).writerows(get())\n"
        "out.flush()\n";
    return run_program("/usr/bin/env", {"python3", "-c", script, terminator, delimiter}, "/",
                       hex_rows(rs))
        .out;
}
inline std::string python_write(const rows& rs, const std::string& terminator = "\n",
                                char delimiter = ',') {
    return python_write(rs, terminator, std::string(1, delimiter));
}
