// The conversion loop on memory channels: no host calls, so this is the
// speed of the character rules, the pieces and the request path alone.
#include "quillet.h"
#include "support/memory_channel.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// About 25 MB of CR LF lines with 8 short fields each.
std::string address_text(bool quoted) {
    // The reserve is 1 MB above the size at which the loop stops, and a line is shorter than 160
    // bytes, so the text never has to move while it grows.
    std::string text;
    text.reserve(26u << 20);
    char line[160];
    for (int i = 0; text.size() < (25u << 20); ++i) {
        // Both formats take the same six numbers in the same order, so a conversion specifier
        // changed in one must be changed in the other and in the snprintf call.
        const char* f = quoted
                            ? "\"Name %05d\",\"%d Mill Lane\",\"Porthaven\",\"PH%d %dQL\",\"01632 "
                              "%06d\",\"x\",\"%d\",\"end\"\r\n"
                            : "Name %05d,%d Mill Lane,Porthaven,PH%d %dQL,01632 %06d,x,%d,end\r\n";
        int n =
            std::snprintf(line, sizeof line, f, i % 100000, i % 97, i % 9, i % 7, i % 1000000, i);
        text.append(line, static_cast<size_t>(n));
    }
    return text;
}

// One output area serves all the benchmarks; being allocated before main, it costs the timed loops
// nothing.
std::vector<uint8_t> sink_bytes(32u << 20);

void run_conversion(benchmark::State& state, const std::string& text, bool quote_flag) {
    // Static, because the global quill still holds what was made from these channels after this
    // function has returned.
    static memory_channel source, sink;
    for (auto _ : state) {
        // Source and sink are set up again in every iteration, so that each conversion gets the
        // whole text and starts with a fresh sink.
        quill.input = memory_source(&source, text.data(), static_cast<uint32_t>(text.size()), 0);
        quill.output =
            memory_sink(&sink, sink_bytes.data(), static_cast<uint32_t>(sink_bytes.size()));
        quill.opt.quote_flag = quote_flag;
        quill.opt.quote_char = '"';
        quill.opt.delimiter = ',';
        convert_text();
        benchmark::DoNotOptimize(sink.sink_length);
    }
    // The rate counts bytes of input text, not bytes of database written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["records"] = quill.record_count;
}

void BM_ConvertPlain(benchmark::State& state) {
    // Static, so the text is built once, before the timed loop, even when the benchmark library
    // calls this function several times to settle the iteration count.
    static const std::string text = address_text(false);
    run_conversion(state, text, false);
}
void BM_ConvertQuoted(benchmark::State& state) {
    static const std::string text = address_text(true);
    run_conversion(state, text, true);
}
// Long fields: the piece path and the 255-byte runs.
void BM_ConvertLongFields(benchmark::State& state) {
    // Each line makes one record that still fits: by dbf_field_size the fields take 1007 and 2015
    // bytes, 3022 together, below DBF_MAX_RECORD.
    static const std::string text = [] {
        std::string t;
        std::string line = std::string(1000, 'a') + "," + std::string(2000, 'b') + "\r\n";
        while (t.size() < (25u << 20))
            t += line;
        return t;
    }();
    run_conversion(state, text, false);
}

} // namespace

BENCHMARK(BM_ConvertPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertQuoted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLongFields)->Unit(benchmark::kMillisecond);
