# bash completion for orvanta                              -*- shell-script -*-
# Installed as share/bash-completion/completions/orvanta; or source it from
# ~/.bashrc. Works with bash 3.2 and later, without the bash-completion
# package's helpers.

_orvanta_commands="push rm configure update help"

# The options of a command, one per word; "-h --help" count as one option.
_orvanta_options() {
    case $1 in
    push) echo "--domain --path --project --container --port --db --db-port" \
        "--db-user --db-password --db-name --detach -h --help" ;;
    rm) echo "--project --domain -h --help" ;;
    configure) echo "--ssh -h --help" ;;
    update | help) echo "-h --help" ;;
    "") echo "-h --help -V --version" ;;
    esac
}

_orvanta() {
    local cur=${COMP_WORDS[COMP_CWORD]} option="" command="" i word
    local IFS=$' \t\n'
    COMPREPLY=()

    # bash splits "--db=po" into "--db", "=" and "po".
    if [[ $cur == "=" ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ ${COMP_WORDS[COMP_CWORD - 1]} == "=" ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    # The command is the first word that is not an option; its position
    # tells whether "help" already has its topic.
    local command_at=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word != -* ]]; then
            command=$word
            command_at=$i
            break
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _orvanta_reply "$cur" "$(_orvanta_options "")" 1
        else
            _orvanta_reply "$cur" "$_orvanta_commands" 1
        fi
        return 0
    fi

    case $command in
    push | rm | configure | update) ;;
    help)
        if ((COMP_CWORD == command_at + 1)) && [[ $cur != -* ]]; then
            _orvanta_reply "$cur" "$_orvanta_commands" 0
        elif [[ $cur == -* ]]; then
            _orvanta_reply "$cur" "$(_orvanta_options help)" "$((command_at + 1))"
        fi
        return 0
        ;;
    *) return 0 ;;
    esac

    # The value of an option.
    case $option in
    --db)
        _orvanta_reply "$cur" "postgres mysql redis" 0
        return 0
        ;;
    --path)
        # Directories; names are quoted and get a slash where bash can.
        type compopt >/dev/null 2>&1 && compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
        ;;
    --domain | --project | --container | --port | --db-port | --db-user | \
        --db-password | --db-name)
        return 0
        ;;
    esac

    _orvanta_reply "$cur" "$(_orvanta_options "$command")" "$((command_at + 1))"
}

# Sets COMPREPLY to the words of $2 that begin with $1, leaving out the
# options already given from word $3 on (0: leave none out).
_orvanta_reply() {
    local cur=$1 candidates=$2 from=$3 word used i
    local -a offered=()
    for word in $candidates; do
        [[ $word == "$cur"* ]] || continue
        if ((from > 0)); then
            used=0
            for ((i = from; i < COMP_CWORD; i++)); do
                case ${COMP_WORDS[i]} in
                "$word") used=1 ;;
                -h | --help) [[ $word == -h || $word == --help ]] && used=1 ;;
                -V | --version) [[ $word == -V || $word == --version ]] && used=1 ;;
                esac
            done
            ((used)) && continue
        fi
        offered+=("$word")
    done
    COMPREPLY=("${offered[@]}")
}

complete -F _orvanta orvanta
