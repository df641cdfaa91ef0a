// The database-to-text conversion on channels held in memory: the record
// walk and the text output buffer, without the host's files.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "dbf.h"
#include "io/io.h"
#include "spoolet.h"

namespace {

struct memory_db {
    std::string bytes;
    size_t pos = 0;
    size_t text = 0; // bytes written
};
memory_db* current;

int16_t memory_handler(io_object* self, io_request_block* rb) {
    auto* count = static_cast<uint16_t*>(rb->arg2);
    if (rb->type == req_read) {
        size_t n = std::min<size_t>(*count, current->bytes.size() - current->pos);
        if (n == 0) return E_EOF;
        std::memcpy(rb->arg1, current->bytes.data() + current->pos, n);
        current->pos += n;
        *count = static_cast<uint16_t>(n);
    } else if (rb->type == req_write) {
        current->text += *count;
    } else {
        return io_default_handler(self, rb);
    }
    io_complete(rb, 0);
    return 0;
}

// Records of 8 short fields, as quillet makes them from an address list.
std::string make_database(size_t size) {
    std::string db(reinterpret_cast<const char*>(dbf_header_block.data()), DBF_HEADER_SIZE);
    uint32_t seed = 1;
    std::string data;
    while (db.size() < size) {
        data.clear();
        for (int f = 0; f < 8; ++f) {
            seed = seed * 1103515245u + 12345u;
            unsigned n = 3 + (seed >> 16) % 10;
            data += static_cast<char>(n);
            for (unsigned i = 0; i < n; ++i) data += static_cast<char>('a' + (seed >> (i % 16)) % 26);
        }
        uint8_t w[2];
        dbf_put_word(w, dbf_word(rec_data, static_cast<uint16_t>(data.size())));
        db.append(reinterpret_cast<char*>(w), 2);
        db += data;
    }
    return db;
}

// The library is started by the benchmark program's entry.
void start_once() {
    static bool started = false;
    if (started) return;
    channel_alloc(&spool.input, sizeof(io_object), memory_handler);
    channel_alloc(&spool.output, sizeof(io_object), memory_handler);
    started = true;
}

void convert_in_memory(benchmark::State& state, bool quote) {
    start_once();
    memory_db db;
    db.bytes = make_database(8u << 20);
    current = &db;
    spool.quote_flag = quote;
    spool.quote_char = '"';
    spool.delimiter = ',';
    spool.label_name[0] = '\0';
    for (auto _ : state) {
        db.pos = 0;
        db.text = 0;
        spool.record_count = 0;
        empty_output();
        walk_records();
        flush_output();
        benchmark::DoNotOptimize(db.text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.bytes.size()));
    state.counters["text_bytes"] = static_cast<double>(db.text);
}

void spoolet_plain(benchmark::State& state) { convert_in_memory(state, false); }
void spoolet_quoted(benchmark::State& state) { convert_in_memory(state, true); }

} // namespace

BENCHMARK(spoolet_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(spoolet_quoted)->Unit(benchmark::kMillisecond);
