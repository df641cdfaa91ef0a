#!/usr/bin/env bash
# The layers of the library include only themselves and the layers below
# them, as each folder's CMakeLists.txt links them: charset and host at the
# bottom, then runtime, then io and text, then localfs, then startup. dbf
# stands alone. (That a call reaching up also fails to link is shown by the
# test layer_reaching_up_fails_to_link.)
# Arguments: the folder of the built programs (unused), the source folder.
set -u
src=$(cd "$2" && pwd)
cd "$src" || exit 1
failed=0

# folder, then the folders its files may include from.
declare -A may=(
    [charset]="charset"
    [host]="host"
    [runtime]="runtime host"
    [io]="io runtime host"
    [text]="text runtime host charset"
    [localfs]="localfs io runtime host charset"
    [startup]="startup localfs io text runtime host charset"
    [dbf]="dbf"
)
for layer in "${!may[@]}"; do
    allowed=" ${may[$layer]} "
    while IFS= read -r hit; do
        included=$(sed -n 's/.*#include "\([^/"]*\)\/.*/\1/p' <<<"$hit")
        if [[ $allowed != *" $included "* ]]; then
            echo "*** $hit: $layer reaches up to $included"
            failed=1
        fi
    done < <(grep -rn '#include "[^"]*/' "$layer")
done

# The runtime includes none of the layers above it.
if grep -rn '#include "\(io\|localfs\|text\)/' runtime; then
    echo "*** runtime includes a layer above it (above)"
    failed=1
fi

[ "$failed" -eq 0 ] && echo "every layer includes only itself and the layers below it"
exit "$failed"
