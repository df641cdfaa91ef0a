#!/usr/bin/env bash
# Builds the fuzz targets (fuzz preset) and runs each for the given number
# of seconds (default 30) on a copy of its seed corpus. Any crash fails.
set -euo pipefail
secs=${1:-30}
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for exe in build/fuzz/fuzz/fuzz_*; do
  name=$(basename "$exe")
  corpus="$work/$name"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
  echo "== $name ($secs s)"
  if ! "$exe" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$name-" -print_final_stats=1 "$corpus" >"$work/$name.log" 2>&1; then
    echo "FAILED: $name"; tail -50 "$work/$name.log"; status=1
    mkdir -p fuzz/artifacts && cp "$work/$name"-* fuzz/artifacts/ 2>/dev/null || true
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$name.log" | tail -2 || true
  fi
done
exit $status
