#!/usr/bin/env bash
# Times vexdb for Python on the database file of the 25 MB benchmark text
# against the csv module and pandas on the CSV vexdb export writes from it:
# vexdb.to_pandas against pandas.read_csv(dtype=str, keep_default_na=False),
# iteration over vexdb.open against iteration over csv.reader; the best of
# 7 runs each, taken by turns.
# Usage: bench/time_vexdb_python.sh [BIN_DIR]   (default: build/bench/bin;
# the module is looked for in BIN_DIR/../python)
set -eu
. "$(dirname "$0")/bench_text.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$src/build/bench/bin}" && pwd)
module=$(cd "$bin/../python" 2>/dev/null && pwd || true)
py=/usr/bin/python3
if [ -z "$module" ] || ! compgen -G "$module/vexdb*.so" >/dev/null; then
    echo "vexdb for Python is not built here (BUILD_PYTHON): nothing to time"
    exit 0
fi
if ! "$py" -c 'import pandas' 2>/dev/null; then
    echo "pandas is missing (Debian: python3-pandas): nothing to time"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bench_text DATA.TXT
"$bin/vexdb" import -q --no-header -o data.dbf DATA.TXT
"$bin/vexdb" export -q -o data.csv data.dbf

PYTHONPATH="$module" "$py" - data.dbf data.csv <<'PY'
import csv, sys, time
import pandas as pd
import vexdb

dbf, csv_path = sys.argv[1], sys.argv[2]

def best_pair(f, g, runs=7):
    """The best times of f and of g, run by turns, so that a machine
    busy for a while slows both alike."""
    bf = bg = None
    for _ in range(runs):
        for fn, which in ((f, 0), (g, 1)):
            s = time.perf_counter()
            fn()
            t = time.perf_counter() - s
            if which == 0:
                bf = t if bf is None or t < bf else bf
            else:
                bg = t if bg is None or t < bg else bg
    return bf, bg

def iterate_vexdb():
    for _ in vexdb.open(dbf):
        pass

def iterate_csv():
    with open(csv_path, newline="") as f:
        for _ in csv.reader(f):
            pass

frame = vexdb.to_pandas(dbf)
other = pd.read_csv(csv_path, dtype=str, keep_default_na=False, header=None)
if frame.values.tolist() != other.values.tolist():
    sys.exit("vexdb.to_pandas and pandas.read_csv disagree")
status = 0
for name, f, other_name, g in (
    ("to_pandas", lambda: vexdb.to_pandas(dbf), "pandas.read_csv",
     lambda: pd.read_csv(csv_path, dtype=str, keep_default_na=False, header=None)),
    ("iterate open", iterate_vexdb, "iterate csv.reader", iterate_csv),
):
    a, b = best_pair(f, g)
    r = a / b
    print(f"{name:<14} {a * 1000:6.0f} ms   {other_name:<20} {b * 1000:6.0f} ms   "
          f"ratio {r:.2f} (at most 1.00) {'ok' if r <= 1.0 else 'SLOWER'}")
    status = status or (r > 1.0)
sys.exit(status)
PY
