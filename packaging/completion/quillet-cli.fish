# fish completion for quillet-cli: commands, options, and the values of -m (the models
# `quillet-cli models` lists, a dash for the blank) and -p (the ports `quillet-cli ports` lists).

function __quillet_cli_models
    set -l prog (commandline -opc)[1]
    $prog models 2>/dev/null | string replace -r '^\S+\s+(.*?)\s+\d+$' '$1' | string replace -a ' ' -
end

function __quillet_cli_ports
    set -l prog (commandline -opc)[1]
    $prog ports 2>/dev/null | string replace -r '  \S+$' ''
end

set -l commands ports models info chip emu sniff
complete -c quillet-cli -f
complete -c quillet-cli -s p -l port -x -a '(__quillet_cli_ports)' -d 'serial port'
complete -c quillet-cli -s b -l baud -x -a '4000000 921600' -d 'line rate'
complete -c quillet-cli -s q -l quiet -d 'show nothing but errors'
complete -c quillet-cli -s h -l help -d 'show the help'
complete -c quillet-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version'

complete -c quillet-cli -n "not __fish_seen_subcommand_from $commands" -a ports -d 'list the serial ports'
complete -c quillet-cli -n "not __fish_seen_subcommand_from $commands" -a models -d 'list the chip models'
complete -c quillet-cli -n "not __fish_seen_subcommand_from $commands" -a info -d 'show the device version, serial number, signature'
complete -c quillet-cli -n "not __fish_seen_subcommand_from $commands" -a chip -d 'program a real chip'
complete -c quillet-cli -n "not __fish_seen_subcommand_from $commands" -a emu -d 'the Microwire emulator'
complete -c quillet-cli -n "not __fish_seen_subcommand_from $commands" -a sniff -d 'capture the I2C bus'
complete -c quillet-cli -n "__fish_seen_subcommand_from ports models info" -l json -d 'one JSON document'

complete -c quillet-cli -n "__fish_seen_subcommand_from chip; and not __fish_seen_subcommand_from read write verify" -a 'read write verify'
complete -c quillet-cli -n "__fish_seen_subcommand_from emu; and not __fish_seen_subcommand_from upload download run" -a 'upload download run'

complete -c quillet-cli -n "__fish_seen_subcommand_from read write verify run sniff" -s m -l model -x -a '(__quillet_cli_models)' -d 'chip model'
complete -c quillet-cli -n "__fish_seen_subcommand_from read download run sniff" -s o -l output -r -F -d 'file to write'
complete -c quillet-cli -n "__fish_seen_subcommand_from read write verify upload download" -l format -x -a 'auto bin ihex hex srec s19' -d 'image file format'
complete -c quillet-cli -n "__fish_seen_subcommand_from read write verify upload download" -l swap16 -d 'swap the bytes of each 16-bit word'
complete -c quillet-cli -n "__fish_seen_subcommand_from write" -l no-verify -d 'skip reading back'
complete -c quillet-cli -n "__fish_seen_subcommand_from run" -l trace -d 'a trace line for each access'
complete -c quillet-cli -n "__fish_seen_subcommand_from run sniff" -l for -x -d 'stop after SECONDS'
# The image file of chip write, chip verify and emu upload.
complete -c quillet-cli -n "__fish_seen_subcommand_from write verify upload" -F
