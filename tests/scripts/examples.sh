#!/usr/bin/env bash
# Runs every worked example of README.md and of the three manual pages as
# written there, in order, in a fresh copy of examples/ per document (the
# pages of spoolet and vexdb once `quillet -Q -Laddress address` has made
# ADDRESS.DBF, as they say): each command must succeed, each command of a
# terminal session that the text shows output for must print just that,
# and afterwards the files must be what the text says. The example files
# themselves must come through untouched.
#
# The examples are, in README.md from "## Using quillet" on, the indented
# blocks that start with "$ " and the ```sh blocks (a session when its
# first line starts with "$ ", else one script); in a manual page's
# EXAMPLES, each .TP tag set with .B and each .nf block (a session when
# its first line starts with "$ ", else a command a line). A block that
# needs what a copy of examples/ cannot hold (a database server, files of
# one's own) is marked just before it, and is then not run:
#     <!-- not run by tests/scripts/examples.sh: what it needs -->
#     .\" not run by tests/scripts/examples.sh: what it needs
# Arguments: the folder of the built programs, the source folder.
set -u
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH"
failed=0
have_vexdb=0
[ -x "$bin/vexdb" ] && have_vexdb=1
marker='not run by tests\/scripts\/examples\.sh: '

fail() {
    echo "*** $*"
    failed=1
}
# A fresh copy of examples/ in $work/$1, and cd there.
fresh_copy() {
    mkdir "$work/$1" && cp -r "$src/examples/." "$work/$1/" && cd "$work/$1" || exit 1
}
# The example files as they are in the source tree.
examples_untouched() { # document
    local f
    for f in "$src"/examples/*; do
        cmp -s "$f" "$(basename "$f")" || fail "$1: the example $(basename "$f") was changed"
    done
}
# Whether an example needs vexdb or sqlite3 that this machine lacks.
can_run() {
    case "$1" in
    *vexdb*) [ "$have_vexdb" -eq 1 ] || return 1 ;;
    esac
    case "$1" in
    *sqlite3*) command -v sqlite3 >/dev/null || return 1 ;;
    esac
    return 0
}

# What both readers share. An example block starts (and is skipped when a
# marker came just before it); its lines are taken as records: "SKIP n
# reason", "CMD n command", "OUT n line" (what the command before prints),
# "SH n line" (a line of script n).
blocks_awk='
    function start(kind) {
        n++
        if (pending != "") { print "SKIP " n " " pending; skip = 1 } else skip = 0
        pending = ""
        block = kind
    }
    function take(line) {
        if (skip) return
        if (block == "script") print "SH " n " " line
        else if (line ~ /^\$ /) print "CMD " n " " substr(line, 3)
        else if (block == "session") print "OUT " n " " line
        else print "CMD " n " " line
    }'
# The examples of README.md.
readme_examples() {
    awk -v marker="$marker" "$blocks_awk"'
        /^## Using quillet/ { on = 1 }
        !on { next }
        $0 ~ "^<!-- " marker { pending = $0; sub("^<!-- " marker, "", pending); sub(/ -->$/, "", pending); next }
        /^```sh$/ { fenced = 1; first = 1; next }
        fenced && /^```$/ { fenced = 0; next }
        fenced { if (first) { start($0 ~ /^\$ / ? "session" : "script"); first = 0 } take($0); next }
        /^    \$ / { if (!session) { start("session"); session = 1 } take(substr($0, 5)); next }
        session && /^    / { take(substr($0, 5)); next }
        { session = 0; if ($0 != "") pending = "" }' "$src/README.md"
}
# The examples of a manual page, unescaped; a line
# that ends in a backslash goes on in the next one.
page_examples() {
    awk -v marker="$marker" "$blocks_awk"'
        /^\.SH EXAMPLES/ { on = 1; next }
        on && /^\.SH/ { exit }
        !on { next }
        $0 ~ "^\\.\\\\\" " marker { pending = $0; sub("^\\.\\\\\" " marker, "", pending); next }
        /^\.nf/ { nf = 1; first = 1; held = ""; next }
        /^\.fi/ { nf = 0; next }
        nf {
            line = held $0
            if (line ~ /\\e$/) { held = substr(line, 1, length(line) - 2) " "; next }
            held = ""
            sub(/^ +/, " ", line)
            if (first) { start(line ~ /^\$ / ? "session" : "commands"); first = 0 }
            take(line)
            next
        }
        tagged && /^\.B / { start("commands"); take(substr($0, 4)) }
        { tagged = /^\.TP/ }' "$1" |
        sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\(dq/"/g; s/\\(:u/ü/g; s/\\e/\\/g'
}

# Runs the records of one document (in its copy): every command, its
# output checked where the text shows some.
run_examples() { # document, records file
    local doc=$1 kind n rest last=0 i
    while IFS= read -r line; do
        kind=${line%% *}
        rest=${line#* }
        n=${rest%% *}
        rest=${rest#* }
        case "$kind" in
        SKIP) echo "(not run: $rest)" ;;
        CMD)
            last=$((last + 1))
            printf '%s\n' "$rest" >"$work/ex.$last.cmd"
            : >"$work/ex.$last.want"
            ;;
        OUT) printf '%s\n' "$rest" >>"$work/ex.$last.want" ;;
        SH)
            if [ ! -f "$work/ex.sh.$n" ]; then
                last=$((last + 1))
                echo "$work/ex.sh.$n" >"$work/ex.$last.script"
            fi
            printf '%s\n' "$rest" >>"$work/ex.sh.$n"
            ;;
        esac
    done <"$2"
    for i in $(seq 1 "$last"); do
        if [ -f "$work/ex.$i.script" ]; then
            echo "\$ (the script of $doc, example $i)"
            bash "$(cat "$work/ex.$i.script")" >"$work/script.log" 2>&1 ||
                { cat "$work/script.log"; fail "$doc: the script of example $i failed"; }
            continue
        fi
        cmd=$(cat "$work/ex.$i.cmd")
        if ! can_run "$cmd"; then
            echo "(skipped, needs what is not built or installed: $cmd)"
            continue
        fi
        echo "\$ $cmd"
        bash -c "$cmd" 2>&1 | sed 's/\r$//' >"$work/ex.$i.got"
        [ "${PIPESTATUS[0]}" -eq 0 ] || { cat "$work/ex.$i.got"; fail "$doc: '$cmd' failed"; }
        if [ -s "$work/ex.$i.want" ] && ! diff "$work/ex.$i.want" "$work/ex.$i.got" >"$work/diff"; then
            cat "$work/diff"
            fail "$doc: '$cmd' does not print what the text shows"
        fi
    done
    rm -f "$work"/ex.*
}
# The type of the record at offset 56 (the first after the header block).
has_labels() { # database file
    [ -f "$1" ] && [ $(($(od -A n -t u1 -j 57 -N 1 "$1") >> 4)) -eq 3 ]
}
holds_bytes() { # file, hex bytes without blanks
    od -A n -t x1 -v "$1" | tr -d ' \n' | grep -q "$2"
}

fresh_copy readme
readme_examples >"$work/readme.list"
grep -q '^CMD' "$work/readme.list" || fail "README.md: no terminal session found"
run_examples README.md "$work/readme.list"
has_labels ADDRESS.DBF || fail "README.md: ADDRESS.DBF has no labels"
has_labels ADDRTAB.DBF || fail "README.md: ADDRTAB.DBF has no labels"
cmp -s ADDRESS.LAB BACK.LAB || fail "README.md: BACK.LAB is not ADDRESS.LAB"
holds_bytes CUSTOMER.DBF 4d816c6c6572 || fail "README.md: no Müller in code page 850 in CUSTOMER.DBF"
cmp -s customers-2024.csv customers-back.csv ||
    fail "README.md: the recipe does not give customers-2024.csv back"
if [ "$have_vexdb" -eq 1 ]; then
    holds_bytes kunden.dbf 4d816c6c6572 || fail "README.md: no Müller in code page 850 in kunden.dbf"
    has_labels events.dbf || fail "README.md: events.dbf has no labels"
fi
examples_untouched README.md

run_page() { # page, then the commands that come before its examples
    local page=$1 cmd
    shift
    fresh_copy "$page"
    for cmd in "$@"; do
        bash -c "$cmd" >/dev/null 2>&1 || fail "$page: '$cmd' before the examples failed"
    done
    page_examples "$src/man/$page.1" >"$work/$page.list"
    grep -q '^CMD' "$work/$page.list" || fail "$page.1: no examples found"
    run_examples "$page.1" "$work/$page.list"
}

run_page quillet
has_labels ADDRESS.DBF || fail "quillet.1: ADDRESS.DBF has no labels"
has_labels ADDRTAB.DBF || fail "quillet.1: ADDRTAB.DBF has no labels"
cmp -s ADDRESS.DBF out/ADDRESS.DBF || fail "quillet.1: out/ADDRESS.DBF is not ADDRESS.DBF"
holds_bytes CUSTOMER.DBF 4d816c6c6572 || fail "quillet.1: no Müller in code page 850 in CUSTOMER.DBF"
examples_untouched quillet.1

run_page spoolet "quillet -Q -Laddress address"
[ "$(head -c 33 PLAIN.TXT)" = "Ada Quill,12 Harbour Row,Porthave" ] ||
    fail "spoolet.1: PLAIN.TXT is not the list with comma delimiters"
cmp -s <(sed 's/,\r$/\r/' ADDRESS.TXT) ADDR.CSV || fail "spoolet.1: ADDR.CSV is not the quoted list"
cmp -s ADDRESS.LAB FIELDS.LAB || fail "spoolet.1: FIELDS.LAB is not ADDRESS.LAB"
grep -q "$(printf 'Ada Quill\t12 Harbour Row')" out/TABS.TXT ||
    fail "spoolet.1: out/TABS.TXT is not tab-separated"
cmp -s <(sed 's/\r$//' PLAIN.TXT) unix.txt || fail "spoolet.1: unix.txt is not PLAIN.TXT with LF"
examples_untouched spoolet.1

if [ "$have_vexdb" -eq 1 ]; then
    run_page vexdb "quillet -Q -Laddress address"
    [ "$(head -1 address.csv)" = "Name,Street,Town,Postcode,Phone" ] ||
        fail "vexdb.1: address.csv has not the labels as its header row"
    if command -v sqlite3 >/dev/null; then
        [ "$(sqlite3 address.db 'SELECT count(*) FROM address')" = 4 ] ||
            fail "vexdb.1: address.db does not hold the 4 rows"
    fi
    has_labels customers-2024.dbf || fail "vexdb.1: customers-2024.dbf has no labels"
    vexdb export -q old.dbf | grep -q 'José Núñez,Málaga' ||
        fail "vexdb.1: old.dbf does not hold the rows of old.csv"
    holds_bytes kunden.dbf 4d816c6c6572 || fail "vexdb.1: no Müller in code page 850 in kunden.dbf"
    cmp -s <(vexdb export -q customers-16.dbf) customers-2024.csv ||
        fail "vexdb.1: customers-16.dbf does not hold the rows of customers-2024.csv"
    examples_untouched vexdb.1
else
    echo "(vexdb is not built: its page's examples are not run)"
fi

[ "$failed" -eq 0 ] && echo "every example of README.md and the manual pages does what the text says"
exit "$failed"
