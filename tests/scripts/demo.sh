#!/usr/bin/env bash
# The round trip of the example address list: text and labels into a
# database file with quillet, and back with spoolet. Shows every file and
# fails when the lines or the labels do not come back.
# Arguments: the folder of the built programs, the source folder.
set -u
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/examples/ADDRESS.TXT" "$src/examples/ADDRESS.LAB" "$src/examples/ADDRTAB.TXT" "$work/"
cd "$work" || exit 1
failed=0

show() { # a text file, one line each, CR LF cut for the terminal
    echo "--- $1"
    sed 's/\r$//; s/^/  | /' "$1"
}
dump() {
    echo "--- $1 ($(stat -c %s "$1") bytes)"
    od -A d -t x1z -v "$1" | sed 's/^/  | /'
}
run() {
    echo "\$ $*"
    "$@" | sed 's/\r$//; s/^/  /'
    local status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || { echo "*** $1 ended with status $status"; failed=1; }
}
# A line that ends in the delimiter has an empty last field, which the
# database file does not keep: the lines come back without that delimiter.
same_lines() { # original, returned, delimiter
    if sed "s/$3\r\$/\r/" "$1" | cmp -s - "$2"; then
        echo "=== the lines of $1 came back in $2"
        echo "    (a line that ends in the delimiter comes back without it)"
    else
        echo "*** the lines of $1 did not come back in $2:"
        sed "s/$3\r\$/\r/" "$1" | diff - "$2"
        failed=1
    fi
}

echo "=== quoted, comma-separated fields with labels"
show ADDRESS.TXT
show ADDRESS.LAB
run "$bin/quillet" -Q -LADDRESS ADDRESS
dump ADDRESS.DBF
run "$bin/spoolet" -Q -LBACK -OBACK ADDRESS
show BACK.TXT
show BACK.LAB
same_lines ADDRESS.TXT BACK.TXT ,
if cmp -s ADDRESS.LAB BACK.LAB; then
    echo "=== the labels came back"
else
    echo "*** the labels did not come back:"
    diff ADDRESS.LAB BACK.LAB
    failed=1
fi
run "$bin/quillet" -Q -LBACK -OAGAIN BACK
if cmp -s ADDRESS.DBF AGAIN.DBF; then
    echo "=== BACK.TXT and BACK.LAB give the same database file again"
else
    echo "*** AGAIN.DBF differs from ADDRESS.DBF"
    failed=1
fi

echo
echo "=== tab-separated fields, quotes as data"
show ADDRTAB.TXT
run "$bin/quillet" -D^i ADDRTAB
run "$bin/spoolet" -D^i -OTABBACK ADDRTAB
show TABBACK.TXT
same_lines ADDRTAB.TXT TABBACK.TXT "$(printf '\t')"

echo
if [ "$failed" -eq 0 ]; then echo "demo passed"; else echo "demo FAILED"; fi
exit $failed
