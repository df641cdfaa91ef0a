#!/usr/bin/env bash
# Builds the fuzz targets (fuzz preset, with the test programs beside them,
# so that a build with both keeps linking) and runs each target for the
# given number of seconds (default 30) on its seed corpus: every fuzz_*.cpp,
# the library's and the converters' targets and vexdb's (fuzz_vexdb_csv,
# fuzz_vexdb_export, fuzz_vexdb_roundtrip). Any crash fails; what it found
# is in build/fuzz/fuzz-work/<target>/.
set -euo pipefail
secs=${1:-30}
cd "$(dirname "$0")/.."
cmake --preset fuzz -DFUZZ_SECONDS="$secs" >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
