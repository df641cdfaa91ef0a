#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that the programs and
# their manual pages arrive. Arguments: the bin folder of a build, the
# source folder.
set -u
bin_dir=$1
build_dir=$(cd "$bin_dir/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! cmake --install "$build_dir" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log"
    echo "install failed"
    exit 1
fi
status=0
programs="bin/quillet bin/spoolet"
files="share/man/man1/quillet.1 share/man/man1/spoolet.1 share/man/man1/vexdb.1"
# vexdb, and its completion, where what it needs was found.
if [ -x "$bin_dir/vexdb" ]; then
    programs+=" bin/vexdb"
    files+=" share/bash-completion/completions/vexdb"
fi
for f in $programs $files; do
    if [ -f "$prefix/$f" ]; then
        echo "installed $f"
    else
        echo "missing $f"
        status=1
    fi
done
for f in $programs; do
    [ -x "$prefix/$f" ] || { echo "$f is not executable"; status=1; }
done
# vexdb for Python, when the build has it: into the interpreter's
# site-packages below the prefix, and importable from there.
if compgen -G "$build_dir/python/vexdb*.so" >/dev/null; then
    site=$(sed -n 's/^VEXDB_PYTHON_DIR:STRING=//p' "$build_dir/CMakeCache.txt")
    if compgen -G "$prefix/$site/vexdb*.so" >/dev/null && [ -f "$prefix/$site/vexdb.pyi" ]; then
        echo "installed $site/vexdb"
    else
        echo "missing $site/vexdb"
        status=1
    fi
    PYTHONPATH="$prefix/$site" /usr/bin/python3 -c 'import vexdb; assert vexdb.__file__.startswith("'"$prefix"'")' ||
        { echo "vexdb for Python does not import from $prefix/$site"; status=1; }
fi
exit $status
