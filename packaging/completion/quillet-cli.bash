# bash completion for quillet-cli: commands, options, and the values of -m (the models
# `quillet-cli models` lists, a dash for the blank) and -p (the ports `quillet-cli ports` lists).

_quillet_cli() {
    local cur prev words cword
    _init_completion || return

    # The command words typed so far, and the program as typed (for the lists).
    local prog=${words[0]} cmd="" sub="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -p | --port | -b | --baud | -m | --model | -o | --output | --format | --for) ((i++)) ;;
            -*) ;;
            *) if [[ -z $cmd ]]; then cmd=${words[i]}; elif [[ -z $sub ]]; then sub=${words[i]}; fi ;;
        esac
    done

    case $prev in
        -p | --port)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$("$prog" ports 2>/dev/null | sed 's/  [^ ]*$//')" -- "$cur"))
            return ;;
        -b | --baud)
            COMPREPLY=($(compgen -W "4000000 921600" -- "$cur"))
            return ;;
        -m | --model)
            local family=""
            [[ $cmd == emu ]] && family=Microwire
            [[ $cmd == sniff ]] && family=I2C
            COMPREPLY=($(compgen -W "$("$prog" models 2>/dev/null |
                awk -v f="$family" 'f == "" || $1 == f { $1 = ""; $NF = ""; sub(/^ +/, ""); sub(/ +$/, ""); gsub(/ /, "-"); print }')" -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W "auto bin ihex hex srec s19" -- "$cur"))
            return ;;
        -o | --output)
            _filedir
            return ;;
        --for)
            return ;;
    esac

    local opts
    case "$cmd $sub" in
        " ") opts="ports models info chip emu sniff -p --port -b --baud -q --quiet -h --help --version" ;;
        "ports "* | "models "* | "info "*) opts="--json -h --help" ;;
        "chip ") opts="read write verify -h --help" ;;
        "chip read") opts="-m --model -o --output --format --swap16 -h --help" ;;
        "chip write") opts="-m --model --no-verify --format --swap16 -h --help" ;;
        "chip verify") opts="-m --model --format --swap16 -h --help" ;;
        "emu ") opts="upload download run -h --help" ;;
        "emu upload") opts="--format --swap16 -h --help" ;;
        "emu download") opts="-o --output --format --swap16 -h --help" ;;
        "emu run") opts="-m --model --trace --for -o --output -h --help" ;;
        "sniff "*) opts="-m --model --for -o --output -h --help" ;;
    esac
    if [[ $cur == -* || "$cmd $sub" == " " || "$cmd $sub" == "chip " || "$cmd $sub" == "emu " ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    else
        # The image file of chip write, chip verify and emu upload.
        _filedir
    fi
} && complete -F _quillet_cli quillet-cli
