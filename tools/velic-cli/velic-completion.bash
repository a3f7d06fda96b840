# bash completion for velic: subcommands, options, and the paths of the
# model's objects (asked of velic itself, with the --model given so far).
# Installed as share/bash-completion/completions/velic; in a build tree:
#   source tools/velic-cli/velic-completion.bash

_velic_options() {
    case $1 in
    general) echo "--help --version --json --verbose --trace --model" ;;
    connection) echo "--host --cmd-port --mon-port --serial --baud --settings --connect-timeout --level --password" ;;
    discover) echo "--timeout --count" ;;
    tree) echo "--paths" ;;
    get | set) echo "--timeout" ;;
    exec) echo "--input --timeout" ;;
    watch) echo "--interval --threshold --count --duration --reconnect --timeout --csv --output" ;;
    esac
}

_velic() {
    local words=() word cur prev="" sub="" model=() i
    # The word under the cursor as typed: bash splits it at ":" in COMP_WORDS.
    local line=${COMP_LINE:0:COMP_POINT}
    read -r -a words <<<"$line"
    if [[ $line == *[[:space:]] ]]; then
        cur=""
    else
        cur=${words[${#words[@]} - 1]}
        unset 'words[${#words[@]}-1]'
    fi
    [ ${#words[@]} -gt 1 ] && prev=${words[${#words[@]} - 1]}

    # The subcommand and --model so far; options that take a value skip it.
    for ((i = 1; i < ${#words[@]}; i++)); do
        word=${words[i]}
        case $word in
        --model) model=(--model "${words[i + 1]}") ;&
        --host | --cmd-port | --mon-port | --serial | --baud | --settings | --connect-timeout | --level | \
            --password | --timeout | --count | --interval | --threshold | --input | --duration | --output) ((i++)) ;;
        --model=*) model=("$word") ;;
        -*) ;;
        *) [ -z "$sub" ] && sub=$word ;;
        esac
    done

    local candidates=()
    case $prev in
    --model | --input)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --output)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --serial)
        mapfile -t COMPREPLY < <(compgen -W "$(ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* 2>/dev/null)" -- "$cur")
        return
        ;;
    --level)
        mapfile -t COMPREPLY < <(compgen -W "internal service maintenance normal" -- "$cur")
        return
        ;;
    --settings)
        mapfile -t COMPREPLY < <(compgen -W "8N1 8N2 8E1 8O1 7E1 7O1 8N1,hw 8N1,sw" -- "$cur")
        return
        ;;
    --host | --cmd-port | --mon-port | --baud | --connect-timeout | --password | --timeout | --count | \
        --interval | --threshold | --duration)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        candidates=($(_velic_options general) $(_velic_options connection))
        [ -n "$sub" ] && candidates+=($(_velic_options "$sub"))
    elif [ -z "$sub" ]; then
        candidates=(discover tree get set exec watch help)
    else
        local kind=""
        case $sub in
        get | watch) kind=param ;;
        set) if [ "$prev" = set ]; then kind=param; else kind=value:$prev; fi ;;
        exec) [ "$prev" = exec ] && kind=command ;;
        tree) kind=any ;;
        help) [ "$prev" = help ] && candidates=(discover tree get set exec watch) ;;
        esac
        if [ -n "$kind" ]; then
            local path type value_type
            while read -r path type value_type; do
                case $kind in
                param) [ "$type" = param ] && candidates+=("$path") ;;
                command) [ "$type" = command ] && candidates+=("$path") ;;
                value:*) [ "$path" = "${kind#value:}" ] && [ "$value_type" = bool ] && candidates=(on off true false) ;;
                *) candidates+=("$path") ;;
                esac
            done < <("${words[0]}" "${model[@]}" tree 2>/dev/null | awk '{ print $1, $2, $3 }')
        fi
    fi

    mapfile -t COMPREPLY < <(compgen -W "${candidates[*]}" -- "$cur")
    # bash replaces only the part after the last ":" of the word.
    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
        local prefix=${cur%"${cur##*:}"}
        COMPREPLY=("${COMPREPLY[@]#"$prefix"}")
    fi
}

complete -F _velic velic
