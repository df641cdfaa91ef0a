#!/usr/bin/env bash
# Times vexdb against the tools it stands beside, on 25 MB of rows with
# labels of which a third hold accented names (and again on rows of ASCII
# alone):
#
#   export to CSV          against spoolet -Q of the same database file
#   export to JSON Lines   against spoolet -Q (about twice the bytes)
#   import                 against quillet -Q of the same rows in CP850
#                          with CR LF (the same database file must come out)
#   import                 against cat of the same input to a file
#   export to SQLite       against the sqlite3 shell's .import --csv of the
#                          same rows
#
# and the largest resident size of each vexdb run at 1 and 4 times the
# data. The commands run in turn, RUNS times over (default 11), so that a
# busy spell of the machine falls on all of them; each keeps its least wall
# time and its least CPU time (user and system). Every output is removed
# before its run, so that no run replaces a file, and the disk is synced,
# so that no run waits for the writes of the one before. Exports run with -o FILE
# (a temporary synced and renamed into place) and again to standard output
# redirected to a file (the lines marked >). The ratios are of the wall
# times, the CPU ratios follow in brackets. The outputs are compared with
# one another and with the input: a difference fails the run, a ratio over
# its limit is only marked.
# Usage: bench/time_vexdb.sh [BIN_DIR]   (default: build/bench/bin; it
# holds vexdb, quillet, spoolet and measure)
set -eu
. "$(dirname "$0")/bench_text.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$src/build/bench/bin}" && pwd)
runs=${RUNS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
have_sqlite3=$(command -v sqlite3 >/dev/null && echo 1 || echo 0)

# The runs, by name: measure's arguments, the output to remove before each
# run, and the least wall and CPU times (us) and largest resident size (KB).
declare -A cmd clean wall cpu rss
add() { # name, output, then measure's arguments
    local name=$1 out=$2
    shift 2
    cmd[$name]=$(printf '%q ' "$@")
    clean[$name]=$out
    wall[$name]=0 cpu[$name]=0 rss[$name]=0
}
run_once() { # name; a status other than 0 fails the run
    local name=$1 w c m s
    [ -n "${clean[$name]}" ] && rm -f "${clean[$name]}"
    # What the runs before this one wrote goes to the disk first, so that
    # no run waits for another's writes.
    sync
    read -r w c m s < <(eval "\"\$bin/measure\" ${cmd[$name]}")
    [ "$s" -eq 0 ] || [ -n "${any_status:-}" ] ||
        { echo "$name failed with status $s: ${cmd[$name]}"; exit 1; }
    if [ "${wall[$name]}" -eq 0 ] || [ "$w" -lt "${wall[$name]}" ]; then wall[$name]=$w; fi
    if [ "${cpu[$name]}" -eq 0 ] || [ "$c" -lt "${cpu[$name]}" ]; then cpu[$name]=$c; fi
    if [ "$m" -gt "${rss[$name]}" ]; then rss[$name]=$m; fi
}

# The data in folder $1, of kind $2 and $3 MB: DATA.csv (UTF-8, LF, a
# header row of labels), the same rows as quillet reads them (DATA.TXT in
# CP850 with CR LF, the labels in DATA.LAB), and SOURCE.DBF made from them
# by quillet -Q.
LABELS="Name Street Town Postcode Phone Flag Number End"
make_data() {
    mkdir -p "$1"
    bench_rows "$1/rows.csv" "$2" "$3"
    { echo "${LABELS// /,}"; cat "$1/rows.csv"; } >"$1/DATA.csv"
    dos_text "$1/rows.csv" "$1/DATA.TXT"
    rm "$1/rows.csv"
    printf '%s\r\n' $LABELS >"$1/DATA.LAB"
    (cd "$1" && "$bin/quillet" -Q -LDATA -OSOURCE DATA >/dev/null)
}

# Registers the runs on the data in the current folder.
add_runs() {
    add spoolet SPOOLET.TXT -- "$bin/spoolet" -Q -OSPOOLET SOURCE
    add csv vexdb.csv -- "$bin/vexdb" export -q -o vexdb.csv SOURCE.DBF
    add jsonl vexdb.jsonl -- "$bin/vexdb" export -q -f jsonl -o vexdb.jsonl SOURCE.DBF
    # The same to standard output, as > writes it: no temporary, no sync.
    add csv_out out.csv --out out.csv -- "$bin/vexdb" export -q SOURCE.DBF
    add jsonl_out out.jsonl --out out.jsonl -- "$bin/vexdb" export -q -f jsonl SOURCE.DBF
    add quillet QUILLET.DBF -- "$bin/quillet" -Q -LDATA -OQUILLET DATA
    add import vexdb.dbf -- "$bin/vexdb" import -q -o vexdb.dbf DATA.csv
    add cat cat.csv --out cat.csv -- cat DATA.csv
    add sqlite vexdb.db -- "$bin/vexdb" export -q -f sqlite -o vexdb.db --table t SOURCE.DBF
    if [ "$have_sqlite3" = 1 ]; then
        add shell shell.db -- sqlite3 shell.db ".import --csv DATA.csv t"
    fi
}

# The outputs agree with one another and with the input.
check_outputs() {
    local what=$1
    cmp -s QUILLET.DBF vexdb.dbf || { echo "$what: vexdb import and quillet -Q disagree"; exit 1; }
    cmp -s SOURCE.DBF vexdb.dbf || { echo "$what: the import is not quillet's database file"; exit 1; }
    cmp -s DATA.csv vexdb.csv || { echo "$what: the CSV export is not the text that went in"; exit 1; }
    cmp -s vexdb.csv out.csv && cmp -s vexdb.jsonl out.jsonl ||
        { echo "$what: the exports to standard output differ from those to a file"; exit 1; }
    [ "$(wc -l <vexdb.jsonl)" = "$(($(wc -l <DATA.csv) - 1))" ] ||
        { echo "$what: the JSON Lines export has not a line for each row"; exit 1; }
    if [ "$have_sqlite3" = 1 ]; then
        [ "$(sqlite3 vexdb.db 'SELECT count(*) FROM t')" = "$(sqlite3 shell.db 'SELECT count(*) FROM t')" ] ||
            { echo "$what: the SQLite tables differ in rows"; exit 1; }
    fi
}

line() { # what, vexdb's run, the other's name, the other's run, at most, aim
    awk -v n="$1" -v aw="${wall[$2]}" -v ac="${cpu[$2]}" -v o="$3" -v bw="${wall[$4]}" \
        -v bc="${cpu[$4]}" -v lim="$5" -v aim="$6" 'BEGIN {
        r = aw / bw; rc = ac / bc
        printf "%-13s %6.1f ms (%5.1f)  %-16s %6.1f ms (%5.1f)  %5.2f (%4.2f)  %4.2f  %4.2f  %s\n",
            n, aw / 1000, ac / 1000, o, bw / 1000, bc / 1000, r, rc, lim, aim, (r <= lim ? "ok" : "OVER") }'
}

report_times() { # the data's description
    echo "$1"
    printf "%-13s %-20s  %-16s %-20s  %-12s  %-4s  %-4s\n" run vexdb against "" ratio most aim
    line "export csv" csv "spoolet -Q" spoolet 1.0 0.5
    line "  csv >" csv_out "spoolet -Q" spoolet 1.0 0.5
    line "export jsonl" jsonl "spoolet -Q" spoolet 1.5 1.0
    line "  jsonl >" jsonl_out "spoolet -Q" spoolet 1.5 1.0
    line "import" import "quillet -Q" quillet 0.5 0.35
    line "import" import "cat" cat 6 3
    if [ "$have_sqlite3" = 1 ]; then
        line "export sqlite" sqlite "sqlite3 .import" shell 0.7 0.5
    else
        echo "export sqlite $((wall[sqlite] / 1000)) ms   (sqlite3 is not installed: no comparison)"
    fi
}

# Times, on 1x data of both kinds.
declare -A rss_accented rss_ascii
for kind in accented ascii; do
    make_data "$work/$kind" "$kind" 25
    cd "$work/$kind"
    add_runs
    for _ in $(seq "$runs"); do
        for name in "${!cmd[@]}"; do run_once "$name"; done
    done
    check_outputs "$kind"
    desc=$(awk -v k="$kind" -v t="$(stat -c %s DATA.csv)" -v d="$(stat -c %s SOURCE.DBF)" \
        -v j="$(stat -c %s vexdb.jsonl)" -v n="$runs" 'BEGIN {
        printf "%s rows: text %.1f MB, database file %.1f MB, JSON Lines %.1f MB; least of %d runs, wall ms (CPU ms)",
            (k == "accented" ? "a third accented" : "ASCII"), t / 1048576, d / 1048576, j / 1048576, n }')
    report_times "$desc"
    for name in csv jsonl import sqlite; do eval "rss_$kind[$name]=${rss[$name]}"; done
    unset cmd clean wall cpu rss
    declare -A cmd clean wall cpu rss
    echo
    cd "$work"
    rm -rf "${work:?}/$kind"
done

# What a run costs before it reads a byte: the programs started to print
# their version or usage screen.
add vexdb_start "" -- "$bin/vexdb" --version
add spoolet_start "" -- "$bin/spoolet"
for _ in $(seq "$runs"); do
    run_once vexdb_start
    any_status=1 run_once spoolet_start # its usage screen ends with status 1
done
awk -v vw="${wall[vexdb_start]}" -v vc="${cpu[vexdb_start]}" -v vr="${rss[vexdb_start]}" \
    -v sw="${wall[spoolet_start]}" -v sc="${cpu[spoolet_start]}" -v sr="${rss[spoolet_start]}" 'BEGIN {
    printf "start-up: vexdb --version %.1f ms (%.1f), %d KB; spoolet alone %.1f ms (%.1f), %d KB\n\n",
        vw / 1000, vc / 1000, vr, sw / 1000, sc / 1000, sr }'

# The largest resident size, at 4x the accented data.
make_data "$work/big" accented 100
cd "$work/big"
add_runs
for name in csv jsonl import sqlite; do run_once "$name"; done
echo "largest resident size, KB   1x accented   1x ASCII   4x accented"
for name in csv jsonl import sqlite; do
    case $name in
    csv) label="export csv" ;;
    jsonl) label="export jsonl" ;;
    import) label="import" ;;
    sqlite) label="export sqlite" ;;
    esac
    printf "%-26s %12s %10s %13s\n" "$label" "${rss_accented[$name]}" "${rss_ascii[$name]}" "${rss[$name]}"
done
