#!/usr/bin/env bash
# Times vexdb's direct load into PostgreSQL (export --db) of the 25 MB
# benchmark file against psql's \copy of the same rows as CSV, side by side
# into the same server (one started here in a temporary folder, on a
# socket there), and checks that both tables hold the same rows.
# Usage: bench/time_vexdb_postgres.sh [BIN_DIR]   (default: build/bench/bin)
set -eu
. "$(dirname "$0")/bench_text.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$src/build/bench/bin}" && pwd)
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ]; then
    echo "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): no comparison"
    exit 0
fi
work=$(mktemp -d)
# The server refuses to run as root: as root it runs as the postgres user.
as_server() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
[ "$(id -u)" = 0 ] && chown postgres "$work"
stop() {
    as_server "$pgbin/pg_ctl" -D "$work/data" -s -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap stop EXIT
as_server "$pgbin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --no-locale >/dev/null
as_server "$pgbin/pg_ctl" -D "$work/data" -w -s -l "$work/server.log" \
    -o "-c listen_addresses='' -c unix_socket_directories=$work" start
conn="host=$work user=postgres dbname=postgres"
sql() {
    PGOPTIONS="-c client_min_messages=warning" \
        "$pgbin/psql" -X -q -A -t -v ON_ERROR_STOP=1 -d "$conn" "$@"
}
cd "$work"

# The 25 MB benchmark text as a database file, and the same rows as CSV
# with a header row naming the columns vexdb gives them.
bench_text DATA.TXT
"$bin/vexdb" import -q --no-header -o bench.dbf DATA.TXT
{ echo "field_1,field_2,field_3,field_4,field_5,field_6,field_7,field_8"
  "$bin/vexdb" export -q bench.dbf; } >bench.csv

now() { date +%s%N; }
ms() { echo $(( ($(now) - $1) / 1000000 )); }
t_vexdb=0 t_psql=0
for _ in 1 2 3 4 5; do
    s=$(now)
    "$bin/vexdb" export -q --replace --table v --db "$conn" bench.dbf
    t=$(ms "$s"); if [ "$t_vexdb" -eq 0 ] || [ "$t" -lt "$t_vexdb" ]; then t_vexdb=$t; fi
    sql -c "DROP TABLE IF EXISTS p" -c "CREATE TABLE p (field_1 text, field_2 text, field_3 text,
        field_4 text, field_5 text, field_6 text, field_7 text, field_8 text)"
    s=$(now)
    sql -c "\\copy p FROM 'bench.csv' CSV HEADER"
    t=$(ms "$s"); if [ "$t_psql" -eq 0 ] || [ "$t" -lt "$t_psql" ]; then t_psql=$t; fi
done

status=0
v=$(sql -c "SELECT count(*), sum(hashtext(v::text)) FROM v")
p=$(sql -c "SELECT count(*), sum(hashtext(p::text)) FROM p")
[ "$v" = "$p" ] || { echo "the two tables differ: $v against $p"; status=1; }
awk -v s="$(stat -c %s DATA.TXT)" -v n="${v%%|*}" 'BEGIN { printf "text %.1f MB, %d rows\n", s / 1048576, n }'
awk -v a="$t_vexdb" -v b="$t_psql" 'BEGIN {
    r = (b > 0 ? a / b : 0)
    printf "%-14s %6d ms   %-22s %6d ms   ratio %.2f (at most 1.00) %s\n", "export --db", a,
        "psql \\copy CSV", b, r, (r <= 1.0 ? "ok" : "SLOWER") }'
exit $status
