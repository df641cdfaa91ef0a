#!/usr/bin/env bash
# Times vexdb on the 25 MB benchmark text against the tools it stands
# beside: import against quillet -Q (the same database file must come
# out), export to CSV against spoolet -Q, export to SQLite against the
# sqlite3 shell's .import of the same rows, and the memory of the CSV and
# JSON Lines exports.
# Usage: bench/time_vexdb.sh [BIN_DIR]   (default: build/bench/bin)
set -eu
. "$(dirname "$0")/bench_text.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$src/build/bench/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The 25 MB benchmark text.
bench_text DATA.TXT

now() { date +%s%N; }
best() { # best wall time in ms of five runs of "$@"; a file named by $CLEAN goes first
    local b=0 t s
    for _ in 1 2 3 4 5; do
        [ -n "${CLEAN:-}" ] && rm -f "$CLEAN"
        s=$(now); "$@" >/dev/null 2>&1; t=$(( ($(now) - s) / 1000000 ))
        if [ "$b" -eq 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
line() { # name, ms of vexdb, name of the other, ms of the other, most allowed ratio
    awk -v a="$2" -v o="$3" -v b="$4" -v lim="$5" -v n="$1" 'BEGIN {
        r = (b > 0 ? a / b : 0)
        printf "%-14s %6d ms   %-22s %6d ms   ratio %.2f (at most %.2f) %s\n", n, a, o, b, r, lim, (r <= lim ? "ok" : "SLOWER") }'
}

t_quillet=$(best "$bin/quillet" -Q -OQUILLET DATA)
t_import=$(best "$bin/vexdb" import -q --no-header -o vexdb.dbf DATA.TXT)
cmp -s QUILLET.DBF vexdb.dbf || { echo "vexdb import and quillet -Q disagree"; exit 1; }

t_spoolet=$(best "$bin/spoolet" -Q -OSPOOLET QUILLET)
t_csv=$(best "$bin/vexdb" export -q -o vexdb.csv QUILLET.DBF)
tr -d '\r' <DATA.TXT | cmp -s - vexdb.csv || { echo "the CSV export is not the text that went in"; exit 1; }

t_sqlite=$(CLEAN=vexdb.db best "$bin/vexdb" export -q -f sqlite -o vexdb.db --table t QUILLET.DBF)
status=0
if command -v sqlite3 >/dev/null; then
    # The shell takes its column names from a first row: the same rows
    # come after it.
    { echo "field_1,field_2,field_3,field_4,field_5,field_6,field_7,field_8"; cat vexdb.csv; } >shell.csv
    t_shell=$(CLEAN=shell.db best sqlite3 shell.db ".import --csv shell.csv t")
    [ "$(sqlite3 vexdb.db 'SELECT count(*) FROM t')" = "$(sqlite3 shell.db 'SELECT count(*) FROM t')" ] ||
        { echo "the SQLite tables differ in rows"; status=1; }
else
    t_shell=0
fi

size=$(stat -c %s DATA.TXT)
awk -v s="$size" 'BEGIN { printf "text %.1f MB\n", s / 1048576 }'
line "import" "$t_import" "quillet -Q" "$t_quillet" 0.5
line "export csv" "$t_csv" "spoolet -Q" "$t_spoolet" 1.0
if [ "$t_shell" -gt 0 ]; then line "export sqlite" "$t_sqlite" "sqlite3 .import --csv" "$t_shell" 1.0
else echo "export sqlite  $t_sqlite ms   (sqlite3 is not installed: no comparison)"; fi
if [ -x /usr/bin/time ]; then
    echo "memory: export csv $(rss "$bin/vexdb" export -q -o m.csv QUILLET.DBF) KB," \
        "export jsonl $(rss "$bin/vexdb" export -q -f jsonl -o m.jsonl QUILLET.DBF) KB," \
        "import $(rss "$bin/vexdb" import -q --no-header -o m.dbf DATA.TXT) KB (largest resident size)"
fi
exit $status
