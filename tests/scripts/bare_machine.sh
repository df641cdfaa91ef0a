#!/usr/bin/env bash
# A fresh source tree configured as on a machine without GoogleTest: the
# demo preset and a plain configure must go through and build the programs
# without any test program; the test and sanitize presets must stop with a
# message that names the packages to install. The demo preset builds the
# programs alone where GoogleTest is installed too. Configures only, in
# folders of its own.
# Arguments: the folder of the built programs (unused), the source folder.
set -u
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
packages='libgtest-dev libgmock-dev'

# The targets a configured build folder offers, one name a line.
targets() {
    cmake --build "$1" --target help 2>/dev/null | sed -n 's/^\(\.\.\. \)\{0,1\}\([A-Za-z0-9_]*\)\(: phony\)\{0,1\}$/\2/p'
}
# Configured folder, then what it must offer: the programs, no test program.
programs_only() {
    local list
    list=$(targets "$1")
    for program in quillet spoolet vexdb; do
        grep -qx "$program" <<<"$list" || { echo "*** $2 has no target $program"; failed=1; }
    done
    if grep -E '^(test_[a-z]+|[a-z]+_faults)$' <<<"$list"; then
        echo "*** $2 builds the test programs above"
        failed=1
    fi
}

# name, then the configure arguments: must succeed and build the programs alone.
must_configure() {
    local name=$1; shift
    if ! cmake "$@" -B "$work/$name" >"$work/$name.log" 2>&1; then
        cat "$work/$name.log"
        echo "*** $name: configure failed without GoogleTest"
        failed=1
        return
    fi
    programs_only "$work/$name" "$name"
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

[ "$failed" -eq 0 ] && echo "without GoogleTest: demo and plain build the programs, test presets name the packages"
exit "$failed"
