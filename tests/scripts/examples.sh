#!/usr/bin/env bash
# Runs every worked example of README.md and of the three manual pages as
# written there, in order, in a fresh copy of examples/ per document (the
# pages of spoolet and vexdb once `quillet -Q -Laddress address` has made
# ADDRESS.DBF, as they say): each must succeed, each terminal session of
# the README must print what the README shows, and afterwards the files
# must be what the text says. The example files themselves must come
# through untouched.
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
# Runs one command as typed; its output (CR LF as LF) into the file $2.
run_one() { # document, command, output file
    if ! can_run "$2"; then
        echo "(skipped, needs what is not built or installed: $2)"
        return 1
    fi
    echo "\$ $2"
    bash -c "$2" >"$3.raw" 2>&1
    local status=$?
    sed 's/\r$//' "$3.raw" >"$3"
    [ "$status" -eq 0 ] || { cat "$3"; fail "$1: '$2' ended with status $status"; }
    return 0
}
# The type of the record at offset 56 (the first after the header block).
first_record_type() {
    echo $(($(od -A n -t u1 -j 57 -N 1 "$1") >> 4))
}
has_labels() { # database file
    [ -f "$1" ] && [ "$(first_record_type "$1")" -eq 3 ]
}
holds_bytes() { # file, hex bytes without blanks
    od -A n -t x1 -v "$1" | tr -d ' \n' | grep -q "$2"
}

# --- README.md: from "## Using quillet" on, the indented blocks that start
# with "$ " (a command per "$ " line, what it prints after it) and the
# ```sh blocks (run whole), in the order they come.
readme_examples() {
    awk '/^## Using quillet/ { on = 1 }
        !on { next }
        /^```sh$/ { fenced = 1; n++; print "SH " n; next }
        fenced && /^```$/ { fenced = 0; next }
        fenced { print "  " $0; next }
        /^    \$ / { session = 1; n++; print "CMD " n " " substr($0, 7); next }
        session && /^    / { print "OUT " n " " substr($0, 5); next }
        { session = 0 }' "$src/README.md"
}
fresh_copy readme
readme_examples >"$work/readme.list"
grep -q '^CMD' "$work/readme.list" || fail "README.md: no terminal session found"
n=0
while IFS= read -r line; do
    case "$line" in
    "CMD "*)
        n=$((n + 1))
        rest=${line#CMD * }
        printf '%s\n' "$rest" >"$work/readme.$n.cmd"
        : >"$work/readme.$n.want"
        ;;
    "OUT "*)
        rest=${line#OUT * }
        printf '%s\n' "$rest" >>"$work/readme.$n.want"
        ;;
    "SH "*)
        n=$((n + 1))
        : >"$work/readme.$n.sh"
        ;;
    "  "*) printf '%s\n' "${line#  }" >>"$work/readme.$n.sh" ;;
    esac
done <"$work/readme.list"
for i in $(seq 1 "$n"); do
    if [ -f "$work/readme.$i.cmd" ]; then
        cmd=$(cat "$work/readme.$i.cmd")
        run_one README.md "$cmd" "$work/readme.$i.got" || continue
        diff "$work/readme.$i.want" "$work/readme.$i.got" >"$work/diff" ||
            { cat "$work/diff"; fail "README.md: '$cmd' does not print what the README shows"; }
    else
        echo "\$ (the recipe block)"
        bash "$work/readme.$i.sh" >"$work/recipe.log" 2>&1 ||
            { cat "$work/recipe.log"; fail "README.md: the recipe block failed"; }
    fi
done
has_labels ADDRESS.DBF || fail "README.md: ADDRESS.DBF has no labels"
has_labels ADDRTAB.DBF || fail "README.md: ADDRTAB.DBF has no labels"
cmp -s ADDRESS.LAB BACK.LAB || fail "README.md: BACK.LAB is not ADDRESS.LAB"
holds_bytes CUSTOMER.DBF 4d816c6c6572 || fail "README.md: no Müller in code page 850 in CUSTOMER.DBF"
cmp -s customers-2024.csv customers-back.csv ||
    fail "README.md: the recipe does not give customers-2024.csv back"
examples_untouched README.md

# --- The manual pages: the tagged commands of EXAMPLES (.TP, then .B), or
# every line of an .nf block there, unescaped.
page_examples() {
    awk '/^\.SH EXAMPLES/ { on = 1; next }
        on && /^\.SH/ { exit }
        !on { next }
        /^\.nf/ { nf = 1; next }
        /^\.fi/ { nf = 0; next }
        nf { print; next }
        tagged && /^\.B / { print substr($0, 4) }
        { tagged = /^\.TP/ }' "$1" |
        sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\(dq/"/g; s/\\(:u/ü/g; s/\\e/\\/g'
}
run_page() { # page, then the commands that come before its examples
    local page=$1 cmd i=0
    shift
    fresh_copy "$page"
    for cmd in "$@"; do
        bash -c "$cmd" >/dev/null 2>&1 || fail "$page: '$cmd' before the examples failed"
    done
    page_examples "$src/man/$page.1" >"$work/$page.list"
    [ -s "$work/$page.list" ] || fail "$page.1: no examples found"
    while IFS= read -r cmd; do
        i=$((i + 1))
        run_one "$page.1" "$cmd" "$work/$page.$i.got"
    done <"$work/$page.list"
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
    grep -q '"labels"' "$work/vexdb.6.got" || fail "vexdb.1: info --json printed no object"
    examples_untouched vexdb.1
else
    echo "(vexdb is not built: its page's examples are not run)"
fi

[ "$failed" -eq 0 ] && echo "every example of README.md and the manual pages does what the text says"
exit "$failed"
