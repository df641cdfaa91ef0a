// The database-to-text conversion on channels held in memory: the record
// walk and the text output buffer, without the host's files.
#include <benchmark/benchmark.h>

#include <string>

#include "dbf/dbf.h"
#include "io/io.h"
#include "spoolet.h"
#include "support/memory_channel.h"

namespace {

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
            for (unsigned i = 0; i < n; ++i)
                data += static_cast<char>('a' + (seed >> (i % 16)) % 26);
        }
        uint8_t w[2];
        dbf_put_word(w, dbf_word(rec_data, static_cast<uint16_t>(data.size())));
        db.append(reinterpret_cast<char*>(w), 2);
        db += data;
    }
    return db;
}

// The library is started by the benchmark program's entry.
void convert_in_memory(benchmark::State& state, bool quote) {
    const std::string db = make_database(8u << 20);
    std::string text(2 * db.size(), '\0'); // quoting at most doubles the text
    static memory_channel source, sink;
    spool.opt.quote_flag = quote;
    spool.opt.quote_char = '"';
    spool.opt.delimiter = ',';
    spool.opt.label_name[0] = '\0';
    for (auto _ : state) {
        spool.input = memory_source(&source, db.data(), static_cast<uint32_t>(db.size()), 0);
        spool.output = memory_sink(&sink, text.data(), static_cast<uint32_t>(text.size()));
        spool.record_count = 0;
        empty_output();
        walk_records();
        flush_output();
        benchmark::DoNotOptimize(sink.sink_length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.size()));
    state.counters["text_bytes"] = static_cast<double>(sink.sink_length);
}

void spoolet_plain(benchmark::State& state) {
    convert_in_memory(state, false);
}
void spoolet_quoted(benchmark::State& state) {
    convert_in_memory(state, true);
}

} // namespace

BENCHMARK(spoolet_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(spoolet_quoted)->Unit(benchmark::kMillisecond);
