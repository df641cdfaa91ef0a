#!/bin/bash
# Times quillet against minimal_copy on a generated 25 MB file of CR LF
# lines with 8 short fields each; both must write the same file.
# Usage: time_quillet.sh BIN_DIR   (BIN_DIR holds quillet and minimal_copy)
set -euo pipefail
. "$(dirname "$0")/bench_text.sh"
bin=$(cd "${1:-build/bench/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

bench_text DATA.TXT
size=$(stat -c %s DATA.TXT)

TIMEFORMAT=%3R
best() { # best wall time of 5 runs, in seconds
  local t b=""
  for _ in 1 2 3 4 5; do
    t=$( { time "$@" > /dev/null; } 2>&1 )
    if [ -z "$b" ] || awk -v a="$t" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$t; fi
  done
  echo "$b"
}

tq=$(best "$bin/quillet" data)
tm=$(best "$bin/minimal_copy" DATA.TXT MIN.DBF)
cmp DATA.DBF MIN.DBF || { echo "outputs differ" >&2; exit 1; }
awk -v s="$size" -v q="$tq" -v m="$tm" 'BEGIN {
  mb = s / 1048576
  printf "input %.1f MB\n", mb
  printf "quillet      %.3f s  %.0f MB/s\n", q, (q > 0 ? mb / q : 0)
  printf "minimal_copy %.3f s  %.0f MB/s\n", m, (m > 0 ? mb / m : 0)
  printf "ratio        %.2f\n", (m > 0 ? q / m : 0) }'
