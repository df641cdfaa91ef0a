/*
 * Runs vexdb's commands inside the fuzzing process on files under one temporary folder, and turns
 * CSV text into lists of events that targets can compare. vexdb_fuzz_start sets temp_root, from
 * which each path is built, so it has to run before the file helpers and the commands. The CSV and
 * UTF-8 checks work in memory and need no start. Rows are taken from the same event loop that the
 * comparisons use.
 */
#include "vexdb_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "charset/cp850_utf8.h"
#include "cli.h"

namespace {

std::string temp_root;

void remove_temp_root() {
    // With ec a failed removal is reported rather than thrown; an exception leaving an exit
    // handler would terminate the process.
    std::error_code ec;
    std::filesystem::remove_all(temp_root, ec);
}

} // namespace

void vexdb_fuzz_start(int* argc, char*** argv) {
    char name[] = "/tmp/vexdbfuzzXXXXXX";
    if (!mkdtemp(name)) std::abort();
    temp_root = name;
    // Registered after temp_root was constructed, so it runs before that string is destroyed.
    std::atexit(remove_temp_root);
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) return;
    // A new argument list for libFuzzer, which reads its flags after this.
    static std::vector<char*> words;
    // Static, because *argv points into this vector after the return.
    words.assign(*argv, *argv + *argc);
    static char quiet[] = "-close_fd_mask=2";
    // Goes after the program's name: {"fuzz", "corpus"} becomes {"fuzz", "-close_fd_mask=2",
    // "corpus"}, and argc grows from 2 to 3, the closing null not counted.
    words.insert(words.begin() + 1, quiet);
    words.push_back(nullptr);
    *argc += 1;
    *argv = words.data();
}

std::string vexdb_fuzz_path(const std::string& name) {
    return temp_root + "/" + name;
}

void vexdb_fuzz_write(const std::string& name, std::string_view bytes) {
    std::ofstream f(vexdb_fuzz_path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string vexdb_fuzz_read(const std::string& name) {
    std::ifstream f(vexdb_fuzz_path(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool vexdb_fuzz_exists(const std::string& name) {
    struct stat st;
    return stat(vexdb_fuzz_path(name).c_str(), &st) == 0;
}

void vexdb_fuzz_remove(const std::string& name) {
    ::unlink(vexdb_fuzz_path(name).c_str());
}

// words must not be empty. The commands get writable pointers into copy, which stays unresized
// while they run; a first word other than export or import runs cmd_info.
int vexdb_fuzz_run(const std::vector<std::string>& words) {
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (auto& w : copy)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(copy.size());
    if (words[0] == "export") return cmd_export(argc, argv.data());
    if (words[0] == "import") return cmd_import(argc, argv.data());
    return cmd_info(argc, argv.data());
}

bool fuzz_csv_event::operator==(const fuzz_csv_event& o) const {
    return status == o.status && fields == o.fields && lines == o.lines && line == o.line &&
           overflow.line == o.overflow.line && overflow.field == o.overflow.field &&
           overflow.size == o.overflow.size && overflow.quoted == o.overflow.quoted;
}

std::vector<fuzz_csv_event> fuzz_csv_events(byte_source& in, std::string_view delimiter,
                                            csv_limit limit) {
    std::vector<fuzz_csv_event> events;
    csv_reader reader(in, delimiter, limit);
    csv_row row;
    for (;;) {
        // A new event each pass, so nothing of an earlier row is carried into the comparison.
        fuzz_csv_event e;
        e.status = reader.next(row);
        if (e.status == csv_reader::status::row) {
            for (size_t i = 0; i < row.size(); ++i)
                e.fields.emplace_back(row.field(i));
            for (size_t i = 0; i < row.size(); ++i)
                e.lines.push_back(row.line_of(i));
            e.line = row.line;
        } else if (e.status == csv_reader::status::too_long) {
            e.overflow = reader.overflow();
        } else if (e.status == csv_reader::status::open_quote) {
            e.line = reader.quote_line();
        }
        // The stopping event is stored too. A too_long event does not stop the loop; reading goes
        // on after it.
        events.push_back(e);
        if (e.status == csv_reader::status::end || e.status == csv_reader::status::open_quote)
            return events;
    }
}

bool fuzz_csv_rows(std::string_view text, std::string_view delimiter,
                   std::vector<std::vector<std::string>>& rows) {
    memory_source in({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    rows.clear();
    // Rows may take up to 1048576 bytes here. On false, rows keeps those read before the fault.
    for (const auto& e : fuzz_csv_events(in, delimiter, csv_limit{1 << 20, false})) {
        if (e.status == csv_reader::status::end) return true;
        if (e.status != csv_reader::status::row) return false;
        rows.push_back(e.fields);
    }
    return false;
}

bool fuzz_valid_utf8(std::string_view s) {
    uint32_t cp;
    // n is the length of the character just decoded, 0 if there is none: "a\xC3\xA9" steps by 1,
    // then 2. Empty input passes.
    for (size_t i = 0, n; i < s.size(); i += n)
        if ((n = utf8_decode(s.data() + i, s.size() - i, &cp)) == 0) return false;
    return true;
}
