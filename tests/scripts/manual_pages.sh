#!/usr/bin/env bash
# The three manual pages are clean for mandoc's checker (every message
# level, style included: dates it can read, lines within 80 columns, ...),
# and none hyphenates words (an option name must never be broken).
# Skips with a message where mandoc is not installed (Debian: mandoc).
# Arguments: the folder of the built programs (unused), the source folder.
set -u
src=$(cd "$2" && pwd)
if ! command -v mandoc >/dev/null; then
    echo "mandoc is not installed (Debian: mandoc): the manual pages are not checked"
    exit 0
fi
failed=0
for page in "$src"/man/*.1; do
    if ! mandoc -Tlint -W all "$page"; then
        echo "*** $(basename "$page"): mandoc -Tlint reports the above"
        failed=1
    fi
    grep -qx '\.nh' "$page" || { echo "*** $(basename "$page"): hyphenation is not turned off"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "the manual pages are mandoc -Tlint clean and hyphenate nothing"
exit "$failed"
