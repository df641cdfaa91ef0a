// quillet's label step: any bytes as the label file, read through a text
// channel on a real file, must give the header block and either the
// descriptive record or the failure that the label rules call for, as a
// plain reading of the line and label rules says.
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "fuzz_support.h"
#include "quillet.h"
#include "runtime/str.h"

namespace {

constexpr const char* LABEL_FILE = "L.LAB";
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CTRL_Z = 0x1A;
constexpr int LINE_MAX = 256;

std::string failure(const char* step) {
    return std::string("\r\n") + step + " failed\r\nProgram terminated abnormally\r\n";
}

// One line as the text reading delivers it: 0 and the line, E_EOF at the
// end, E_RECORD_TOO_LARGE for a line past 256 bytes (the rest of it is skipped).
struct line_reader {
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;

    int read(std::string* line) {
        line->clear();
        int result = 0;
        for (;;) {
            if (at == size) return E_EOF;
            uint8_t c = bytes[at];
            if (c == CTRL_Z && line->empty() && result == 0) return E_EOF;
            ++at;
            if (c == CTRL_Z) return result;
            bool line_end = c == CR || c == LF;
            if (at == size) return line_end ? result : E_EOF;
            if (line_end) {
                if (bytes[at] == (c == CR ? LF : CR)) ++at;
                return result;
            }
            if (result == 0 && static_cast<int>(line->size()) < LINE_MAX)
                *line += static_cast<char>(c);
            else
                result = E_RECORD_TOO_LARGE;
        }
    }
};

struct outcome {
    std::string console;
    std::string record; // the descriptive record, when one is written
    bool fails = false;
};

outcome model(const uint8_t* bytes, size_t size) {
    outcome o;
    o.console = "Using labels from C:\\L.LAB\r\n";
    auto fail = [&](const std::string& line) {
        o.console += line;
        o.fails = true;
        return o;
    };
    line_reader reader{bytes, size};
    std::string labels;
    size_t kept = 0;
    bool any_kept = false;
    std::string line;
    int r;
    while ((r = reader.read(&line)) == 0) {
        size_t n = line.size();
        if (n > DBF_MAX_PIECE)
            return fail(failure("Maximum size of 255 for a single label exceeded"));
        if (labels.size() + n > DBF_MAX_LABELS)
            return fail(failure("Maximum size of 4094 for labels record exceeded"));
        labels += static_cast<char>(n);
        labels += line;
        if (n != 0) {
            kept = labels.size();
            any_kept = true;
        }
    }
    if (r == E_RECORD_TOO_LARGE)
        return fail("\r\nReading label file failed - Record too large\r\nProgram terminated "
                    "abnormally\r\n");
    if (any_kept) labels.resize(kept);
    if (labels.empty()) return fail(failure("Label file contained no label records"));
    if (labels.size() + 2 > DBF_MAX_RECORD)
        return fail(failure("Maximum record size of 4094 bytes exceeded"));
    auto word = [](unsigned type, size_t len) {
        unsigned w = type << 12 | static_cast<unsigned>(len);
        return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
    };
    o.record = word(3, labels.size() + 2) + word(4, labels.size()) + labels;
    return o;
}

std::string written;
std::vector<uint16_t> write_sizes;
memory_channel output;
bool completed;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_start_library(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const outcome want = model(data, size);
    fuzz_write_temp(LABEL_FILE, data, size);
    fuzz_take_console();
    written.clear();
    write_sizes.clear();
    str_copy(quill.opt.label_name, sizeof quill.opt.label_name, "LOC::C:\\L.LAB");
    quill.input = nullptr;
    quill.output = memory_text_sink(&output, &written, &write_sizes);
    completed = false;
    if (setjmp(*fuzz_exit_point()) == 0) {
        write_header_and_labels();
        completed = true;
    }
    // A failure leaves the label channel open; the next input needs the handle.
    if (quill.input) {
        io_close(quill.input);
        quill.input = nullptr;
    }

    const std::string header(reinterpret_cast<const char*>(dbf_header_block.data()),
                             DBF_HEADER_SIZE);
    if (written != header + want.record) __builtin_trap();
    if (write_sizes.empty() || write_sizes[0] != DBF_HEADER_SIZE) __builtin_trap();
    if (write_sizes.size() != (want.record.empty() ? 1u : 2u)) __builtin_trap();
    if (fuzz_take_console() != want.console) __builtin_trap();
    if (completed == want.fails) __builtin_trap();
    if (!completed && fuzz_exit_status() != 3) __builtin_trap();
    return 0;
}
