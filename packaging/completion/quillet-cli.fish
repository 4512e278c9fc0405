# fish completion for quillet-cli: commands, options, and the values of -m (the models
# `quillet-cli models` lists, a dash for the blank) and -p (the ports `quillet-cli ports` lists).

function __quillet_cli_models
    set -l prog (commandline -opc)[1]
    $prog models 2>/dev/null | string replace -r '^\S+\s+(.*?)\s+\d+$' '$1' | string replace -a ' ' -
end

function __quillet_cli_ports
    set -l prog (commandline -opc)[1]
    $prog ports 2>/dev/null | string replace -r '  \S+$' ''
    echo all
end

# The command typed so far: "chip write", "sniff", "help image"; empty before one. Command
# names come back as subcommand names (info, of the program and of image), so the words
# are read in order, past the options' values.
function __quillet_cli_path
    set -l words
    set -l skip 0
    for t in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        switch $t
            case -p --port -b --baud --record -m --model -o --output --format --to --for --max-diffs --log \
                --serial-at --serial-start --serial-step --serial-format --serial-file --trace-format
                set skip 1
            case '-*'
            case '*'
                set -a words $t
        end
    end
    set -l n 1
    switch "$words[1]"
        case chip emu image
            set n 2
        case help
            set n 3
    end
    string join ' ' -- $words[1..$n]
end

function __quillet_cli_is
    set -l path (__quillet_cli_path)
    contains -- "$path" $argv
end

complete -c quillet-cli -f
complete -c quillet-cli -s p -l port -x -a '(__quillet_cli_ports)' -d 'serial port, more than once or all'
complete -c quillet-cli -s b -l baud -x -a '4000000 921600' -d 'line rate'
complete -c quillet-cli -s q -l quiet -d 'show nothing but errors'
complete -c quillet-cli -l record -r -F -d 'record the session into FILE'
complete -c quillet-cli -s h -l help -d 'show the help'
complete -c quillet-cli -n '__quillet_cli_is ""' -l version -d 'show the version'

set -l commands \
    ports 'list the serial ports' \
    models 'list the chip models' \
    info 'show the device version, serial number, signature' \
    chip 'program a real chip' \
    emu 'the Microwire emulator' \
    sniff 'capture the I2C bus' \
    trace 'decode, summarise or convert a saved trace' \
    image 'look at, convert and compare image files'
set -l chip_commands \
    read 'read the whole chip into a file' \
    write 'write a file into the chip' \
    verify 'compare the chip with a file' \
    erase 'write 0xFF to every byte' \
    blank-check 'check that every byte is 0xFF'
set -l emu_commands \
    upload 'send an image into the emulator' \
    download "save the emulator's image" \
    compare "compare the emulator's image with a file" \
    run 'run the emulation'
set -l image_commands \
    info 'size, format, checksums' \
    dump 'a hex dump' \
    convert 'write in another format' \
    diff 'every differing address'
for i in (seq 1 2 (count $commands))
    complete -c quillet-cli -n '__quillet_cli_is "" help' -a $commands[$i] -d $commands[(math $i + 1)]
end
complete -c quillet-cli -n '__quillet_cli_is ""' -a help -d 'show the help of a command'
for i in (seq 1 2 (count $chip_commands))
    complete -c quillet-cli -n '__quillet_cli_is chip "help chip"' -a $chip_commands[$i] -d $chip_commands[(math $i + 1)]
end
for i in (seq 1 2 (count $emu_commands))
    complete -c quillet-cli -n '__quillet_cli_is emu "help emu"' -a $emu_commands[$i] -d $emu_commands[(math $i + 1)]
end
for i in (seq 1 2 (count $image_commands))
    complete -c quillet-cli -n '__quillet_cli_is image "help image"' -a $image_commands[$i] -d $image_commands[(math $i + 1)]
end

set -l formats 'auto bin ihex hex srec s19 s28 s37 mot'
complete -c quillet-cli -n '__quillet_cli_is ports models info "chip read" "chip write" "chip verify" "chip erase" "chip blank-check" "emu compare" "emu run" trace "image info" "image diff"' \
    -l json -d 'one JSON document'
complete -c quillet-cli -n '__quillet_cli_is "chip read" "chip write" "chip verify" "chip erase" "chip blank-check" "emu run" sniff trace' \
    -s m -l model -x -a '(__quillet_cli_models)' -d 'chip model'
complete -c quillet-cli -n '__quillet_cli_is "chip read" "emu download" "emu run" sniff trace' -s o -l output -r -F -d 'file to write (- for stdout)'
complete -c quillet-cli -n '__quillet_cli_is "chip read" "chip write" "chip verify" "emu upload" "emu download" "emu compare" "image info" "image dump" "image convert" "image diff"' \
    -l format -x -a $formats -d 'image file format'
complete -c quillet-cli -n '__quillet_cli_is "chip read" "chip write" "chip verify" "emu upload" "emu download" "emu compare" "image info" "image dump" "image convert" "image diff"' \
    -l swap16 -d 'swap the bytes of each 16-bit word'
complete -c quillet-cli -n '__quillet_cli_is "chip write"' -l no-verify -d 'skip reading back'
complete -c quillet-cli -n '__quillet_cli_is "chip write" "chip verify" "emu upload" "emu compare"' -l truncate -d 'take the first bytes of a longer file'
complete -c quillet-cli -n '__quillet_cli_is "chip write" "chip verify" "emu compare"' -l max-diffs -x -d 'differences to list'
complete -c quillet-cli -n '__quillet_cli_is "chip read" "chip write" "chip verify" "chip erase" "chip blank-check" "emu upload" "emu download" "emu compare"' \
    -l log -r -F -d 'append a JSON line per chip to this production log'
complete -c quillet-cli -n '__quillet_cli_is "chip write"' -l serial-at -x -d 'patch a serial number in at this address'
complete -c quillet-cli -n '__quillet_cli_is "chip write"' -l serial-start -x -d 'the first serial number'
complete -c quillet-cli -n '__quillet_cli_is "chip write"' -l serial-step -x -d 'from one number to the next'
complete -c quillet-cli -n '__quillet_cli_is "chip write"' -l serial-format -x -a 'le32 be32 le16 be16 ascii: mac:' -d 'how the number is written'
complete -c quillet-cli -n '__quillet_cli_is "chip write"' -l serial-file -r -F -d 'keeps the next serial number'
complete -c quillet-cli -n '__quillet_cli_is "emu run"' -l trace -d 'a trace line for each access'
complete -c quillet-cli -n '__quillet_cli_is "emu run" trace' -l decode -d 'each trace word decoded'
complete -c quillet-cli -n '__quillet_cli_is "emu run" trace' -l trace-format -x -a 'raw text csv jsonl vcd' -d 'write the trace as'
complete -c quillet-cli -n '__quillet_cli_is "emu run" trace' -l stats -d 'a summary at the end'
complete -c quillet-cli -n '__quillet_cli_is trace' -F
complete -c quillet-cli -n '__quillet_cli_is "emu run" sniff' -l for -x -d 'stop after SECONDS'
complete -c quillet-cli -n '__quillet_cli_is "image dump"' -l words -d '16-bit words, first byte high'
complete -c quillet-cli -n '__quillet_cli_is "image dump"' -s v -l all -d 'every line'
complete -c quillet-cli -n '__quillet_cli_is "image convert"' -l to -x -a $formats -d 'the output format'
# The image files of the commands that take them.
complete -c quillet-cli -n '__quillet_cli_is "chip write" "chip verify" "emu upload" "emu compare" "image info" "image dump" "image convert" "image diff"' -F
