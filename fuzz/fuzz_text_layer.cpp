// The text layer's line reading over an in-memory channel that delivers
// its bytes in reads of a chosen size: every line, every result and every
// line start must be what the line rules give for the bytes as a whole,
// nothing may be stored past the caller's buffer, and the end must come.
// Input: the buffer size (two bytes), the read size below (two bytes),
// then the bytes.
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "localfs/text_layer.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CTRL_Z = 0x1A;

struct line_reader {
    const uint8_t* bytes;
    size_t size;
    size_t capacity;
    size_t at = 0;

    int read(std::string* line, size_t* start) {
        line->clear();
        *start = at;
        int result = 0;
        for (;;) {
            if (at == size) return E_EOF;
            uint8_t c = bytes[at];
            if (c == CTRL_Z && line->empty()) return E_EOF;
            ++at;
            if (c == CTRL_Z) return result;
            bool line_end = c == CR || c == LF;
            if (at == size) return line_end ? result : E_EOF;
            if (line_end) {
                if (bytes[at] == (c == CR ? LF : CR)) ++at;
                return result;
            }
            if (result == 0 && line->size() < TEXT_LINE_MAX && line->size() < capacity)
                *line += static_cast<char>(c);
            else
                result = E_RECORD_TOO_LARGE;
        }
    }
};

memory_channel below;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_start_library(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t capacity = (data[0] | data[1] << 8) % 300;
    const size_t chunk = 1 + (data[2] | data[3] << 8) % 2048;
    const uint8_t* bytes = data + 4;
    const size_t n = size - 4;

    channel h =
        memory_source(&below, bytes, static_cast<uint32_t>(n), static_cast<uint16_t>(chunk));
    text_layer* layer = text_layer_alloc();
    if (!layer) __builtin_trap();
    text_layer_attach(h, layer);

    line_reader want{bytes, n, capacity};
    // Exactly the caller's size, so that a byte stored past it is seen.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[capacity]);
    std::string line;
    size_t start = 0;
    // Every line consumes at least one byte, so the end comes in time.
    for (size_t reads = 0; reads <= n + 1; ++reads) {
        int expect = want.read(&line, &start);
        err_t got = io_read(h, buf.get(), static_cast<uint16_t>(capacity));
        int32_t line_start = 0;
        if (io_seek(h, seek_line_position, &line_start) != 0) __builtin_trap();
        if (static_cast<size_t>(line_start) != start) __builtin_trap();
        if (expect == 0) {
            if (got != static_cast<err_t>(line.size())) __builtin_trap();
            if (line.compare(0, line.size(), reinterpret_cast<const char*>(buf.get()), got) != 0)
                __builtin_trap();
        } else if (got != expect) {
            __builtin_trap();
        }
        if (expect == E_EOF) {
            // The end stays the end.
            if (io_read(h, buf.get(), static_cast<uint16_t>(capacity)) != E_EOF) __builtin_trap();
            if (io_close(h) != 0) __builtin_trap();
            return 0;
        }
    }
    __builtin_trap();
}
