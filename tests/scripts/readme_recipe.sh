#!/usr/bin/env bash
# Runs the UTF-8 recipe of README.md exactly as written there on a Unix
# text file (UTF-8, LF line ends): the file must come back byte for byte,
# with one record per line. Then on a file holding a character that code
# page 850 lacks: the recipe must stop at iconv, before quillet runs.
# Arguments: the folder of the built programs, the source folder.
set -u
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH"

# The first ```sh block after the heading "## How text is carried".
recipe=$(awk '/^## How text is carried/ { section = 1 }
    section && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' "$src/README.md")
[ -n "$recipe" ] || { echo "no recipe found in README.md"; exit 1; }
echo "--- the recipe"
printf '%s\n' "$recipe"
failed=0

mkdir "$work/good" "$work/bad"
printf 'Name,Straße,Ort\nMüller,Hauptstraße 5,Köln\nSøren,"Æblevej 2, st.",Århus\nÉmile,,Montréal\n' \
    >"$work/good/customers-2024.csv"
cd "$work/good" || exit 1
if ! bash -c "$recipe" >recipe.log 2>&1; then
    cat recipe.log
    echo "*** the recipe failed on a UTF-8 file with LF line ends"
    failed=1
fi
grep -q 'Converted 4 records O.K.' recipe.log || { cat recipe.log; echo "*** not one record per line"; failed=1; }
cmp customers-2024.csv customers-back.csv ||
    { echo "*** customers-back.csv is not customers-2024.csv"; failed=1; }
od -A n -t x1 -v CUSTOMER.DBF | tr -d ' \n' | grep -q 4d816c6c6572 ||
    { echo "*** Müller is not in code page 850 in CUSTOMER.DBF"; failed=1; }

printf 'Name,Preis\nMüller,5 €\n' >"$work/bad/customers-2024.csv"
cd "$work/bad" || exit 1
if bash -c "$recipe" >recipe.log 2>&1; then
    echo "*** the recipe went through a character that code page 850 lacks"
    failed=1
fi
[ ! -e CUSTOMER.TXT ] && [ ! -e CUSTOMER.DBF ] ||
    { ls; echo "*** the recipe went on after iconv failed"; failed=1; }

[ "$failed" -eq 0 ] && echo "the recipe round-trips a UTF-8 file with LF line ends"
exit "$failed"
