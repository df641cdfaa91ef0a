#!/usr/bin/env bash
# The bash completion of vexdb offers what the built vexdb takes: the
# commands, every option its --help lists, the formats and types its
# messages name, and the files each command reads.
# Arguments: the folder of the built programs, the source folder.
set -u
vexdb=$1/vexdb
if [ ! -x "$vexdb" ]; then
    echo "vexdb is not built here (what it needs was missing at configure): its completion is not checked"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# shellcheck source=/dev/null
source "$2/tools/vexdb/completion.bash"

# What completing the last word of the command line offers, one a line, sorted.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _vexdb
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
# name, what is offered, what should be.
expect() {
    if [ "$2" != "$3" ]; then
        echo "*** $1: offered"
        echo "$2"
        echo "*** instead of"
        echo "$3"
        failed=1
    fi
}
words() { tr ' ' '\n' | grep -v '^$' | sort -u; }

expect commands "$(offered vexdb '')" "$(words <<<'export import info --help --version')"
for command in export import info; do
    help=$("$vexdb" "$command" --help)
    longs=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | words)
    shorts=$(grep -o -- '^  -[a-z]' <<<"$help" | words)
    expect "$command --" "$(offered vexdb "$command" --)" "$longs"
    all=$(offered vexdb "$command" -)
    expect "$command -" "$all" "$( (echo "$longs"; echo "$shorts") | words)"
done
# The lists that vexdb's messages give.
listed() { sed -n 's/.*(\([a-z, ]*\)).*/\1/p' | sed 's/ or /, /' | tr -d ',' | words; }
formats=$("$vexdb" export -f none x 2>&1 | listed)
expect "-f" "$(offered vexdb export -f '')" "$formats"
types=$("$vexdb" export --type x=none x 2>&1 | listed)
expect "--type" "$(offered vexdb export --type 'Nr=')" "$(sed 's/^/Nr=/' <<<"$types")"
expect "--type column" "$(offered vexdb export --type 'Nr')" ""
expect "--types" "$(offered vexdb export --types '')" "auto"
sources=$("$vexdb" import --from none x 2>&1 | listed)
expect "--from" "$(offered vexdb import --from '')" "$sources"

cd "$work" || exit 1
mkdir sub
touch a.dbf B.DBF c.csv d.tsv e.jsonl x.db s.sql w.xlsx notes
expect "export files" "$(offered vexdb export -q '')" "$(words <<<'B.DBF a.dbf sub/')"
expect "info files" "$(offered vexdb info '')" "$(words <<<'B.DBF a.dbf sub/')"
expect "import files" "$(offered vexdb import '')" "$(words <<<'c.csv d.tsv sub/')"
expect "import jsonl files" "$(offered vexdb import --from jsonl '')" "$(words <<<'e.jsonl sub/')"
expect "import sqlite files" "$(offered vexdb import --from sqlite '')" "$(words <<<'x.db sub/')"
expect "export -o" "$(offered vexdb export -o '')" "$(words <<<'c.csv d.tsv e.jsonl x.db s.sql w.xlsx sub/')"
expect "import -o" "$(offered vexdb import -o '')" "$(words <<<'B.DBF a.dbf sub/')"
expect "values" "$(offered vexdb export -c '')" ""
expect "--db" "$(offered vexdb export --db '')" ""

[ "$failed" -eq 0 ] && echo "the completion offers the commands, options, formats, types and files"
exit "$failed"
