# bash completion for vexdb: commands, options, option values and files.
# Installed as share/bash-completion/completions/vexdb; to try it from the
# source tree: source tools/vexdb/completion.bash

_vexdb_options() {
    case $1 in
    export)
        echo "-f --format -o --output -d --delimiter --tsv --crlf --bom --no-header" \
            "-c --columns --rename --types --type --date-format --empty-null" \
            "--encoding --raw --table --replace --busy-timeout --db -q --quiet -h --help"
        ;;
    import)
        echo "-o --output -d --delimiter --no-header --labels --encoding --raw --lossy" \
            "--check -q --quiet -h --help --from --input-encoding --table --query --db"
        ;;
    info)
        echo "--json --types --date-format -h --help"
        ;;
    esac
}

# The options of a command that take a value.
_vexdb_takes_value() {
    case $1 in
    -f | --format | -o | --output | -d | --delimiter | -c | --columns | --rename | --types | \
        --type | --date-format | --encoding | --table | --labels | --from | --input-encoding | \
        --query | --db | --busy-timeout) return 0 ;;
    esac
    return 1
}

# Files whose names end in one of the extensions (any case), and folders.
_vexdb_files() {
    local cur=$1; shift
    local IFS=$'\n' f ext
    COMPREPLY=()
    for f in $(compgen -f -- "$cur"); do
        if [[ -d $f ]]; then
            COMPREPLY+=("$f/")
            continue
        fi
        for ext in "$@"; do
            if [[ ${f,,} == *."$ext" ]]; then
                COMPREPLY+=("$f")
                break
            fi
        done
    done
    compopt -o nospace 2>/dev/null
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != */ ]] && compopt +o nospace 2>/dev/null
    return 0
}

_vexdb() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command=${COMP_WORDS[1]}
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "export import info --help --version" -- "$cur"))
        return 0
    fi
    case $prev in
    -f | --format)
        COMPREPLY=($(compgen -W "csv jsonl sqlite postgres xlsx" -- "$cur"))
        return 0
        ;;
    --types)
        COMPREPLY=($(compgen -W "auto" -- "$cur"))
        return 0
        ;;
    --from)
        COMPREPLY=($(compgen -W "csv jsonl sqlite postgres" -- "$cur"))
        return 0
        ;;
    --input-encoding)
        COMPREPLY=($(compgen -W "auto UTF-8 CP1252 ISO-8859-1 ISO-8859-15 UTF-16 CP850" -- "$cur"))
        return 0
        ;;
    --encoding)
        COMPREPLY=($(compgen -W "CP850 CP437 CP1252 ISO-8859-1 ISO-8859-15 UTF-8" -- "$cur"))
        return 0
        ;;
    --date-format)
        COMPREPLY=($(compgen -W "%d.%m.%Y %Y-%m-%d %m/%d/%Y %d/%m/%Y %Y%m%d" -- "$cur"))
        return 0
        ;;
    --type)
        # COLUMN=TYPE: the types once the column is there.
        if [[ $cur == *=* ]]; then
            local column=${cur%%=*}
            COMPREPLY=($(compgen -W "text integer real date" -P "$column=" -- "${cur#*=}"))
        fi
        return 0
        ;;
    -o | --output)
        if [[ $command == import ]]; then
            _vexdb_files "$cur" dbf
        else
            _vexdb_files "$cur" csv tsv jsonl db sqlite sqlite3 sql xlsx
        fi
        return 0
        ;;
    --labels)
        _vexdb_files "$cur" lab txt
        return 0
        ;;
    esac
    # A value of its own for the rest: nothing to offer.
    _vexdb_takes_value "$prev" && return 0
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_vexdb_options "$command")" -- "$cur"))
        return 0
    fi
    case $command in
    export | info) _vexdb_files "$cur" dbf ;;
    import)
        case " ${COMP_WORDS[*]} " in
        *" --from jsonl "*) _vexdb_files "$cur" jsonl json ;;
        *" --from sqlite "*) _vexdb_files "$cur" db sqlite sqlite3 ;;
        *) _vexdb_files "$cur" csv tsv txt ;;
        esac
        ;;
    esac
    return 0
}

complete -F _vexdb vexdb
