#!/usr/bin/env bash
# Times spoolet on the database file made from a 25 MB text file against a
# minimal C program that makes the same reads and writes: 16384-byte reads
# of the database file, the same text built in a 16384-byte buffer and
# written 16384 bytes at a time; plain and with -Q (every field between
# quotes, a quote inside doubled).
# Usage: bench/time_spoolet.sh [BIN_DIR]   (default: build/bench/bin)
set -eu
. "$(dirname "$0")/bench_text.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$src/build/bench/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The 25 MB benchmark text.
bench_text "$work/DATA.TXT"
(cd "$work" && "$bin/quillet" -OSOURCE DATA >/dev/null)

cc -O2 -o "$work/minimal" -x c - <<'C'
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
enum { SIZE = 16384 };
static unsigned char in[SIZE], out[SIZE];
static size_t rp, ep, op;
static int ifd, ofd;
static int refill(void) {
    size_t kept = ep - rp;
    memmove(in, in + rp, kept);
    ssize_t n = read(ifd, in + kept, SIZE - kept);
    rp = 0;
    ep = kept + (n > 0 ? (size_t)n : 0);
    return n <= 0;
}
static void flush(void) {
    if (write(ofd, out, op) != (ssize_t)op) _exit(3);
    op = 0;
}
static void put(unsigned char b) {
    if (op == SIZE) flush();
    out[op++] = b;
}
static void put_run(const unsigned char* p, size_t n) {
    if (n > SIZE - op) flush();
    memcpy(out + op, p, n);
    op += n;
}
/* Byte by byte, as the text goes out: the buffer is written when full. */
static void put_quoted(const unsigned char* p, size_t n, unsigned char q) {
    put(q);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == q) put(q);
        put(p[i]);
    }
    put(q);
}
int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 1;
    int quote = argc == 4;
    ifd = open(argv[1], O_RDONLY);
    ofd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (ifd < 0 || ofd < 0 || refill() || ep < 56) return 3;
    rp = 56;
    for (;;) {
        if (ep - rp < 2) {
            size_t had = ep - rp;
            if (refill()) {
                if (had == 0) break;
                return 3;
            }
            if (ep - rp < 2) return 3;
        }
        unsigned word = in[rp] | in[rp + 1] << 8, len = word & 0xFFF;
        rp += 2;
        if (ep - rp < len && (refill() || ep - rp < len)) return 3;
        if (word >> 12 == 1) {
            const unsigned char *p = in + rp, *end = p + len;
            for (int first = 1; p < end; first = 0) {
                if (!first) put(',');
                size_t n = *p++;
                if (n > (size_t)(end - p)) n = end - p;
                if (quote) put_quoted(p, n, '"');
                else put_run(p, n);
                p += n;
            }
            put('\r');
            put('\n');
        }
        rp += len;
    }
    flush();
    return 0;
}
C

# CPU time (user and system) of one run of "$@" in ns: on a shared machine
# the wall time mostly measures the other jobs. perf counts it exactly; the
# shell's own count moves in clock ticks.
cpu_time() {
    if command -v perf >/dev/null && perf stat -x, -e task-clock true 2>/dev/null; then
        perf stat -x, -e task-clock -o "$work/perf.csv" "$@" >/dev/null
        awk -F, '$3 == "task-clock" { printf "%d\n", $1 * 1e6 }' "$work/perf.csv"
        return
    fi
    ( "$@" >/dev/null; times ) | awk 'NR == 2 {
        split($1, u, /[ms]/); split($2, k, /[ms]/)
        printf "%d\n", (u[1] * 60 + u[2] + k[1] * 60 + k[2]) * 1e9 }'
}
# Runs the four commands in turn, RUNS times over, so that a busy spell
# of the machine falls on all of them; each keeps its least time.
runs=${RUNS:-15}
t_spoolet=0 t_minimal=0 t_spoolet_q=0 t_minimal_q=0
keep_least() { # name, then the command
    local name=$1 t; shift
    t=$(cpu_time "$@")
    if [ "${!name}" -eq 0 ] || [ "$t" -lt "${!name}" ]; then printf -v "$name" %s "$t"; fi
}
cd "$work"
for _ in $(seq "$runs"); do
    keep_least t_spoolet "$bin/spoolet" -OOUT SOURCE
    keep_least t_minimal ./minimal SOURCE.DBF MINIMAL.TXT
    keep_least t_spoolet_q "$bin/spoolet" -Q -OOUTQ SOURCE
    keep_least t_minimal_q ./minimal SOURCE.DBF MINIMALQ.TXT -Q
done
size=$(stat -c %s SOURCE.DBF)
cmp -s OUT.TXT MINIMAL.TXT || { echo "spoolet and the minimal program disagree"; exit 1; }
cmp -s OUT.TXT DATA.TXT || { echo "the text did not come back"; exit 1; }
cmp -s OUTQ.TXT MINIMALQ.TXT || { echo "spoolet -Q and the minimal program disagree"; exit 1; }
awk -v s="$size" -v a="$t_spoolet" -v b="$t_minimal" -v qa="$t_spoolet_q" -v qb="$t_minimal_q" '
function row(name, t) { printf "%-14s %7.1f ms  %7.1f MB/s\n", name, t / 1e6, s / 1048576 / (t / 1e9) }
BEGIN {
    printf "database file  %.1f MB\n", s / 1048576;
    row("spoolet", a); row("minimal C", b);
    printf "ratio          %.2f\n", a / b;
    row("spoolet -Q", qa); row("minimal C -Q", qb);
    printf "ratio -Q       %.2f\n", qa / qb;
}'
