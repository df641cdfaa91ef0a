#!/usr/bin/env bash
# Times spoolet on the database file made from a 25 MB text file against a
# minimal C program that makes the same reads and writes: 16384-byte reads
# of the database file, the same text built in a 16384-byte buffer and
# written 16384 bytes at a time.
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
int main(int argc, char** argv) {
    if (argc != 3) return 1;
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
                if (n > SIZE - op) flush();
                memcpy(out + op, p, n);
                op += n;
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

now() { date +%s%N; }
best() { # best wall time in ns of three runs of "$@"
    local b=0 t s
    for _ in 1 2 3; do
        s=$(now); "$@" >/dev/null; t=$(( $(now) - s ))
        if [ "$b" -eq 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}
cd "$work"
t_spoolet=$(best "$bin/spoolet" -OOUT SOURCE)
t_minimal=$(best ./minimal SOURCE.DBF MINIMAL.TXT)
size=$(stat -c %s SOURCE.DBF)
cmp -s OUT.TXT MINIMAL.TXT || { echo "spoolet and the minimal program disagree"; exit 1; }
cmp -s OUT.TXT DATA.TXT || { echo "the text did not come back"; exit 1; }
awk -v s="$size" -v a="$t_spoolet" -v b="$t_minimal" 'BEGIN {
    printf "database file  %.1f MB\n", s / 1048576;
    printf "spoolet        %7.1f ms  %7.1f MB/s\n", a / 1e6, s / 1048576 / (a / 1e9);
    printf "minimal C      %7.1f ms  %7.1f MB/s\n", b / 1e6, s / 1048576 / (b / 1e9);
    printf "ratio          %.2f\n", a / b;
}'
