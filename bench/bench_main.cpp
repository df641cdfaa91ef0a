// The benchmark program's entry: the library starts once, as in the tools.
#include "localfs/loc.h"
#include "startup/start.h"
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    lib_early_start(argc, argv);
    lib_start({&local_device});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
