#!/usr/bin/env bash
# A fresh source tree configured as on a machine without GoogleTest: the
# demo preset and a plain configure must go through and build the programs
# without any test program; the test and sanitize presets must stop with a
# message that names the packages to install. The demo preset builds the
# programs alone where GoogleTest is installed too. Then as on a machine
# without SQLite's headers: the demo preset and a plain configure build
# quillet and spoolet without vexdb and name the package vexdb needs; the
# test, sanitize and bench presets stop and name it (libpq and
# libxlsxwriter go the same way). Configures only, in
# folders of its own.
# Arguments: the folder of the built programs (unused), the source folder.
set -u
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
packages='libgtest-dev libgmock-dev'
no_sqlite=-DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON
sqlite_package=libsqlite3-dev

# The targets a configured build folder offers, one name a line.
targets() {
    cmake --build "$1" --target help 2>/dev/null | sed -n 's/^\(\.\.\. \)\{0,1\}\([A-Za-z0-9_]*\)\(: phony\)\{0,1\}$/\2/p'
}
# Configured folder, its name, then the programs it must offer (all three
# unless named): those programs, and no test program.
programs_only() {
    local list folder=$1 name=$2 program
    shift 2
    local programs=("$@")
    [ ${#programs[@]} -gt 0 ] || programs=(quillet spoolet vexdb)
    list=$(targets "$folder")
    for program in "${programs[@]}"; do
        grep -qx "$program" <<<"$list" || { echo "*** $name has no target $program"; failed=1; }
    done
    if grep -E '^(test_[a-z]+|[a-z]+_faults)$' <<<"$list"; then
        echo "*** $name builds the test programs above"
        failed=1
    fi
}

# name, then the configure arguments: must succeed and build the programs alone.
must_configure() {
    local name=$1; shift
    if ! cmake "$@" -B "$work/$name" >"$work/$name.log" 2>&1; then
        cat "$work/$name.log"
        echo "*** $name: configure failed"
        failed=1
        return
    fi
    programs_only "$work/$name" "$name"
}
# The log of name names what it must.
says() { # name, pattern, what is missing
    grep -q "$2" <(tr '\n' ' ' <"$work/$1.log" | tr -s ' ') ||
        { cat "$work/$1.log"; echo "*** $1: $3"; failed=1; }
}
must_configure demo -S "$src" --preset demo "$no_gtest"
must_configure demo_with_gtest -S "$src" --preset demo
must_configure plain -S "$src" "$no_gtest"
grep -q "GoogleTest was not found.*$packages" <(tr '\n' ' ' <"$work/plain.log" | tr -s ' ') ||
    { cat "$work/plain.log"; echo "*** plain: no warning naming $packages"; failed=1; }

for preset in default sanitize; do
    if cmake -S "$src" --preset "$preset" -B "$work/$preset" "$no_gtest" >"$work/$preset.log" 2>&1; then
        echo "*** $preset: configured without GoogleTest"
        failed=1
    fi
    grep -q "GoogleTest was not found.*$packages" <(tr '\n' ' ' <"$work/$preset.log" | tr -s ' ') ||
        { cat "$work/$preset.log"; echo "*** $preset: the failure does not name $packages"; failed=1; }
done

# Without SQLite's headers: quillet and spoolet, no vexdb, and the package named.
for name in demo plain; do
    preset=()
    [ "$name" = demo ] && preset=(--preset demo)
    folder=$work/${name}_no_sqlite
    if ! cmake -S "$src" "${preset[@]}" "$no_gtest" "$no_sqlite" -B "$folder" \
        >"$folder.log" 2>&1; then
        cat "$folder.log"
        echo "*** $name: configure failed without SQLite"
        failed=1
        continue
    fi
    programs_only "$folder" "${name}_no_sqlite" quillet spoolet
    if targets "$folder" | grep -qx vexdb; then
        echo "*** ${name}_no_sqlite builds vexdb"
        failed=1
    fi
    says "${name}_no_sqlite" "vexdb needs was not found.*$sqlite_package.*without vexdb" \
        "no warning naming $sqlite_package"
done
for preset in default sanitize bench; do
    name=${preset}_no_sqlite
    if cmake -S "$src" --preset "$preset" -B "$work/$name" "$no_sqlite" >"$work/$name.log" 2>&1; then
        echo "*** $preset: configured without SQLite"
        failed=1
    fi
    says "$name" "vexdb needs was not found.*$sqlite_package" "the failure does not name $sqlite_package"
done

[ "$failed" -eq 0 ] && echo "without GoogleTest: demo and plain build the programs, test presets name the packages;" \
    "without SQLite: demo and plain build quillet and spoolet, the other presets name $sqlite_package"
exit "$failed"
