# bash completion for quillet-cli: commands, options, and the values of -m (the models
# `quillet-cli models` lists, a dash for the blank) and -p (the ports `quillet-cli ports` lists).

_quillet_cli() {
    local cur prev words cword
    _init_completion || return

    # The command words typed so far, and the program as typed (for the lists). `help` takes
    # the command words after it, so it completes them as the command itself would.
    local prog=${words[0]} cmd="" sub="" help="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -p | --port | -b | --baud | --record | -m | --model | -o | --output | --format | --to | --for | \
                --max-diffs | --log | --serial-at | --serial-start | --serial-step | --serial-format | --serial-file | \
                --trace-format)
                ((i++)) ;;
            -*) ;;
            help) if [[ -z $cmd && -z $help ]]; then help=1; elif [[ -z $cmd ]]; then cmd=help; else sub=help; fi ;;
            *) if [[ -z $cmd ]]; then cmd=${words[i]}; elif [[ -z $sub ]]; then sub=${words[i]}; fi ;;
        esac
    done

    case $prev in
        -p | --port)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$("$prog" ports 2>/dev/null | sed 's/  [^ ]*$//')"$'\n'all -- "$cur"))
            return ;;
        -b | --baud)
            COMPREPLY=($(compgen -W "4000000 921600" -- "$cur"))
            return ;;
        -m | --model)
            local family=""
            [[ $cmd == emu || $cmd == trace ]] && family=Microwire
            [[ $cmd == sniff ]] && family=I2C
            COMPREPLY=($(compgen -W "$("$prog" models 2>/dev/null |
                awk -v f="$family" 'f == "" || $1 == f { $1 = ""; $NF = ""; sub(/^ +/, ""); sub(/ +$/, ""); gsub(/ /, "-"); print }')" -- "$cur"))
            return ;;
        --format | --to)
            COMPREPLY=($(compgen -W "auto bin ihex hex srec s19 s28 s37 mot" -- "$cur"))
            return ;;
        --trace-format)
            COMPREPLY=($(compgen -W "raw text csv jsonl vcd" -- "$cur"))
            return ;;
        --serial-format)
            # ascii:N and mac:PREFIX go on after the colon.
            COMPREPLY=($(compgen -W "le32 be32 le16 be16 ascii: mac:" -- "$cur"))
            [[ ${COMPREPLY[*]} == *: ]] && compopt -o nospace 2>/dev/null
            return ;;
        -o | --output | --record | --log | --serial-file)
            _filedir
            return ;;
        --for | --max-diffs | --serial-at | --serial-start | --serial-step)
            return ;;
    esac

    # files: the command takes image files as its words, so a word that is no option is one.
    local opts files=""
    case "$cmd $sub" in
        " ") opts="ports models info chip emu sniff trace image help -p --port -b --baud -q --quiet --record -h --help --version"
             [[ -n $help ]] && opts="ports models info chip emu sniff trace image" ;;
        "ports "* | "models "* | "info "*) opts="--json -h --help" ;;
        "chip ") opts="read write verify erase blank-check -h --help" ;;
        "chip read") opts="-m --model -o --output --format --swap16 --json --log -h --help" ;;
        "chip write") files=1
            opts="-m --model --no-verify --truncate --format --swap16 --json --max-diffs --log --serial-at --serial-start --serial-step --serial-format --serial-file -h --help" ;;
        "chip verify") files=1 opts="-m --model --truncate --format --swap16 --json --max-diffs --log -h --help" ;;
        "chip erase") opts="-m --model --json --log -h --help" ;;
        "chip blank-check") opts="-m --model --json --log -h --help" ;;
        "emu ") opts="upload download compare run -h --help" ;;
        "emu upload") files=1 opts="--truncate --format --swap16 --log -h --help" ;;
        "emu download") opts="-o --output --format --swap16 --log -h --help" ;;
        "emu compare") files=1 opts="--truncate --format --swap16 --json --max-diffs --log -h --help" ;;
        "emu run") opts="-m --model --trace --decode --trace-format --stats --json --for -o --output -h --help" ;;
        "sniff "*) opts="-m --model --for -o --output -h --help" ;;
        "trace "*) files=1 opts="-m --model --decode --trace-format --stats --json -o --output -h --help" ;;
        "image ") opts="info dump convert diff -h --help" ;;
        "image info") files=1 opts="--json --format --swap16 -h --help" ;;
        "image dump") files=1 opts="--words -v --all --format --swap16 -h --help" ;;
        "image convert") files=1 opts="--to --format --swap16 -h --help" ;;
        "image diff") files=1 opts="--json --format --swap16 -h --help" ;;
    esac
    if [[ -n $help ]]; then
        # After `help` only command words: no options, no files.
        [[ -z $sub ]] && COMPREPLY=($(compgen -W "$opts" -X '-*' -- "$cur"))
    elif [[ -n $files && $cur != -* ]]; then
        _filedir
    else
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    fi
} && complete -F _quillet_cli quillet-cli
