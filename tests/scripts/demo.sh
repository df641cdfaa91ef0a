#!/usr/bin/env bash
# The round trip of the example address list: text and labels into a
# database file with quillet, and back with spoolet; then the same database
# file as a CSV table and an SQLite table with vexdb. Shows every file and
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
echo "=== vexdb: the database file as a CSV table with a header row, and as SQLite"
run "$bin/vexdb" info ADDRESS.DBF
run "$bin/vexdb" export -o address.csv ADDRESS.DBF
show address.csv
expected_csv='Name,Street,Town,Postcode,Phone
Ada Quill,12 Harbour Row,Porthaven,PH1 2QL,01632 960104
Ben Ostler,"Flat 3, The Maltings",Eastwick,EW4 9TX,01632 960877
"Cora ""Cee"" Vance",7 Mill Lane,Lowbridge,LB2 5AA,
Dev Marsh,,Porthaven,PH3 1ZZ,01632 960512'
if [ "$(cat address.csv)" = "$expected_csv" ]; then
    echo "=== the labels are the header row, every record one row"
else
    echo "*** address.csv is not the expected table"
    failed=1
fi
run "$bin/vexdb" export -f sqlite -o address.db ADDRESS.DBF
if command -v sqlite3 >/dev/null; then
    echo "\$ sqlite3 -header address.db 'SELECT Name, Town FROM address'"
    sqlite3 -header address.db 'SELECT Name, Town FROM address' | sed 's/^/  /'
    if [ "$(sqlite3 address.db 'SELECT count(*) FROM address')" = 4 ]; then
        echo "=== address.db holds the 4 rows in the table address"
    else
        echo "*** address.db does not hold the 4 rows"
        failed=1
    fi
else
    echo "(sqlite3 is not installed: the table is not shown)"
fi
run "$bin/vexdb" import -o again.dbf address.csv
run "$bin/vexdb" export -o again.csv again.dbf
# vexdb keeps the empty last field that quillet drops (Cora's phone), so
# the two database files differ in that record alone; the tables agree.
if cmp -s address.csv again.csv; then
    echo "=== vexdb import of address.csv gives the same table again"
else
    echo "*** again.dbf does not give address.csv back"
    failed=1
fi

echo
if [ "$failed" -eq 0 ]; then echo "demo passed"; else echo "demo FAILED"; fi
exit $failed
