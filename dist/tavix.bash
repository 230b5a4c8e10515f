# Bash completion for tavix: the subcommands and their options, catalog
# files (*.CAT in any case, and the directories on the way to them) where a
# catalog is asked for, directories for read, and the volumes of the catalog
# for list. It needs nothing but bash itself.

# Adds the catalog files and directories that begin with $1.
_tavix_catalogs() {
    compopt -o filenames 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X '!*.[Cc][Aa][Tt]' -- "$1")
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$1")
}

# Adds the directories that begin with $1.
_tavix_directories() {
    compopt -o filenames 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$1")
}

# Adds the volumes of catalog $2 (as the program $1 lists them) that begin
# with $3, without their colons, quoted for the command line.
_tavix_volumes() {
    local name
    while IFS=$'\t' read -r name _; do
        name=${name%:}
        [[ $name == "$3"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done < <("$1" list -- "$2" 2>/dev/null)
}

_tavix() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    # An option's value ("--label NAME", or "--label=NAME", which arrives as
    # three words) is the user's own text.
    [[ $cur == = || $prev == = ]] && return

    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W 'find list read' -- "$cur")
            _tavix_catalogs "$cur"
        fi
        return
    fi

    local options valued
    case ${COMP_WORDS[1]} in
    find) options='--json --comment --free --help' valued='--comment --free' ;;
    list) options='--json --help' valued='' ;;
    read) options='--label --wait --help' valued='--label --wait' ;;
    *) return ;;  # the screen takes one catalog file and nothing more
    esac

    # The parameters before the cursor, without the options and their values.
    local i word ended='' searching='' positional=()
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended && $word == -- ]]; then
            ended=1
        elif [[ -z $ended && $word == -?* ]]; then
            if [[ " $valued " == *" $word "* ]]; then
                [[ $word == --comment || $word == --free ]] && searching=1
                [[ ${COMP_WORDS[i+1]} == = ]] && ((i++))
                ((i++))
            fi
        else
            positional+=("$word")
        fi
    done
    if [[ -z $ended && " $valued " == *" $prev "* ]]; then
        return
    fi
    if [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    local count=${#positional[@]}
    case ${COMP_WORDS[1]} in
    find)
        # MASK first, unless --comment or --free names what is sought.
        [[ -n $searching ]] && ((count++))
        ((count == 1)) && _tavix_catalogs "$cur"
        ;;
    list)
        if ((count == 0)); then
            _tavix_catalogs "$cur"
        elif ((count == 1)); then
            _tavix_volumes "${COMP_WORDS[0]}" "${positional[0]}" "$cur"
        fi
        ;;
    read)
        if ((count == 0)); then
            _tavix_directories "$cur"
        elif ((count == 1)); then
            _tavix_catalogs "$cur"
        fi
        ;;
    esac
}

complete -F _tavix tavix
