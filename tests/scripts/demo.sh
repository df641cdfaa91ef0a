#!/usr/bin/env bash
# The round trip of the example address list, shown as a terminal session:
# text and labels into a database file with quillet and back with spoolet,
# then the same database file as a CSV table and an SQLite table with
# vexdb, and the example CSV file into a database file and a table. Every
# check says what it found; the demo fails when lines or labels do not
# come back.
# Arguments: the folder of the built programs, the source folder, and the
# folder to keep the files in (the demo target gives build/<preset>/demo;
# without it they go to a temporary folder that is removed at the end).
set -u
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
if [ $# -ge 3 ]; then
    rm -rf "$3" && mkdir -p "$3" || exit 1
    work=$(cd "$3" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cp "$src"/examples/* "$work/"
cd "$work" || exit 1
export PATH="$bin:$PATH"
failed=0

# The words of a command as they are typed: quoted where the shell would
# take them apart.
typed() {
    local word out=""
    for word in "$@"; do
        if [[ $word =~ ^[A-Za-z0-9_./^:=+,-]+$ ]]; then
            out+=" $word"
        else
            out+=" '${word//\'/\'\\\'\'}'"
        fi
    done
    echo "\$$out"
}
# "$ command" as typed, then what it printed (CR LF shown as a line end).
run() {
    typed "$@"
    "$@" 2>&1 | sed 's/\r$//'
    local status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || { echo "*** $1 ended with status $status"; failed=1; }
}
note() {
    echo "# $*"
}
# A check: what it shows, then the command that must succeed.
check() {
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        note "$what"
    else
        echo "*** not so: $what"
        failed=1
    fi
}
# The lines of a text file, less the delimiter at the end of a line (its
# empty last field is not stored, so it does not come back).
lines_less_end_delimiter() { # file, delimiter
    sed "s/$2\r\$/\r/" "$1"
}
# The header word of the record at offset in a database file (low byte
# first; the type in bits 15-12, the data length in bits 11-0).
record_word() { # file, offset
    echo $(($(od -A n -t u2 -j "$2" -N 2 "$1")))
}
# The header word as the dump shows it, and what it says.
word_legend() { # file, offset
    local word
    word=$(record_word "$1" "$2")
    printf '%02x %02x: type %d, %d bytes of data' $((word & 0xFF)) $((word >> 8)) \
        $((word >> 12)) $((word & 0x0FFF))
}

note "A copy of examples/ in $work"
run ls
echo
note "Quoted, comma-separated fields, and one label a line"
run cat ADDRESS.TXT
run cat ADDRESS.LAB
run quillet -Q -Laddress address
labels=$((($(record_word ADDRESS.DBF 56) & 0x0FFF) + 2))
note "ADDRESS.DBF, part by part. The header block, 56 bytes: the magic"
note "VEXDatabaseFile, the format words and the field information record:"
run od -A d -t x1z -v -N 56 ADDRESS.DBF
note "Every record then starts with a header word, low byte first: the type"
note "in its top four bits, the length of the data in the rest. The"
note "descriptive record ($(word_legend ADDRESS.DBF 56)) holds the labels"
note "sub-record, a header word of its own ($(word_legend ADDRESS.DBF 58)),"
note "then each label as a length byte and its text:"
run od -A d -t x1z -v -j 56 -N "$labels" ADDRESS.DBF
note "The data records, one per line (the first: $(word_legend ADDRESS.DBF $((56 + labels)))),"
note "each field a length byte and its bytes:"
run od -A d -t x1z -v -j $((56 + labels)) ADDRESS.DBF
echo
note "Back to text, every field quoted, the labels into a label file"
run spoolet -Q -Lback -Oback address
run cat BACK.TXT
run cat BACK.LAB
check "BACK.TXT holds the lines of ADDRESS.TXT (one that ended in a comma comes back without it)" \
    cmp <(lines_less_end_delimiter ADDRESS.TXT ,) BACK.TXT
check "BACK.LAB holds the labels of ADDRESS.LAB" cmp ADDRESS.LAB BACK.LAB
run quillet -Q -Lback -Oagain back
check "BACK.TXT and BACK.LAB give ADDRESS.DBF again, byte for byte" cmp ADDRESS.DBF AGAIN.DBF
echo
note "Tab-separated fields, quotes as data"
run cat ADDRTAB.TXT
run quillet -D^i addrtab
run spoolet -D^i -Otabback addrtab
check "TABBACK.TXT holds the lines of ADDRTAB.TXT" \
    cmp <(lines_less_end_delimiter ADDRTAB.TXT "$(printf '\t')") TABBACK.TXT
echo

if [ ! -x "$bin/vexdb" ]; then
    note "vexdb was not built: what it needs was missing at configure, which named the packages"
else
    note "vexdb: the database file as a CSV table with the labels as its header row"
    run vexdb info ADDRESS.DBF
    run vexdb export -o address.csv ADDRESS.DBF
    run cat address.csv
    expected_csv='Name,Street,Town,Postcode,Phone
Ada Quill,12 Harbour Row,Porthaven,PH1 2QL,01632 960104
Ben Ostler,"Flat 3, The Maltings",Eastwick,EW4 9TX,01632 960877
"Cora ""Cee"" Vance",7 Mill Lane,Lowbridge,LB2 5AA,
Dev Marsh,,Porthaven,PH3 1ZZ,01632 960512'
    check "address.csv is the table: a header row, then one row per record" \
        test "$(cat address.csv)" = "$expected_csv"
    # vexdb keeps the empty last field that quillet drops (Cora's phone):
    # the two database files differ in that record alone, the tables agree.
    run vexdb import -o again.dbf address.csv
    check "vexdb import of address.csv gives address.csv back" \
        cmp <(vexdb export -q again.dbf) address.csv
    run vexdb export -f sqlite -o address.db ADDRESS.DBF
    if command -v sqlite3 >/dev/null; then
        run sqlite3 -header address.db 'SELECT Name, Town FROM address'
        check "address.db holds the 4 rows in the table address" \
            test "$(sqlite3 address.db 'SELECT count(*) FROM address')" = 4
    fi
    echo
    note "An ordinary CSV file (UTF-8, accents, a quoted comma) into a database"
    note "file in code page 850, and into SQLite as the table customers-2024"
    run cat customers-2024.csv
    run vexdb import customers-2024.csv
    run vexdb export customers-2024.dbf
    check "customers-2024.dbf gives customers-2024.csv back" \
        cmp <(vexdb export -q customers-2024.dbf) customers-2024.csv
    run vexdb export -f sqlite -o customers.db customers-2024.dbf
    if command -v sqlite3 >/dev/null; then
        run sqlite3 customers.db 'SELECT Name, Town FROM "customers-2024"'
    fi
fi

echo
[ $# -ge 3 ] && note "The files are in $work"
if [ "$failed" -eq 0 ]; then echo "demo passed"; else echo "demo FAILED"; fi
exit $failed
