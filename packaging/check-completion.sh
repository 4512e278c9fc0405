#!/usr/bin/env bash
# The bash completion of quillet-cli against the built program: each row is a command line
# being typed and the words the completion offers for its last word.
#   check-completion.sh COMPLETION_SCRIPT QUILLET_CLI
set -uo pipefail
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: skipped"
  exit 0
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$1"
cli=$2

failures=0
expect() {  # expect "WORDS OFFERED" ARGS... (the last argument is the word being typed)
  local want=$1
  shift
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quillet_cli
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "quillet-cli $* <Tab>: offered '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}
expect "chip" ch
expect "read write verify erase blank-check -h --help" chip ""
expect "upload download compare run -h --help" -q emu ""
expect "info dump convert diff -h --help" image ""
expect "ports models info chip emu sniff trace image job" help ""
expect "erase" help chip e
expect "--model --no-verify --only-changed --truncate --format --swap16 --json --max-diffs --log --serial-at --serial-start --serial-step --serial-format --serial-file --help" chip write --
expect "--model --json --log --help" chip blank-check --
expect "--truncate" emu compare --tr
expect "run stats -h --help" job ""
expect "--repeat" job run --r
expect "--max-diffs" chip verify --max
expect "--words" image dump --w
expect "--to" image convert --t
expect "srec s19 s28 s37" image convert a.bin a.s19 --to s
expect "ascii:" chip write --serial-format a
expect "be32 be16" -p all chip write --serial-format be
expect "24c01 24c02 24c04 24c08" chip read -m 24c0
expect "24c16 24c128 24c1024" -p x sniff --model 24c1
expect "93c66-8bit 93c66-16bit" emu run -m 93c66
expect "921600" -b 9
expect "ihex" emu upload --format ih
expect "--json" models --j
expect "--trace --trace-format" emu run -m 93c46-8bit --tr
# The ports are the names `quillet-cli ports` lists, whatever they are here (a simulator's
# line has its link after the kind).
want=$("$cli" ports 2>/dev/null | awk '{ print $1 }' | tr '\n' ' ' | sed 's/ $//')
expect "$want${want:+ }all" -p ""

# Every command's options as its --help shows them: a command or option added to the program
# and not to the completion fails here.
subcommands() { awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }'; }
help_options() { grep -E '^ {2,}-' | sed -E 's/^ +//; s/  .*//' | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' | sed 's/^[ ,]//'; }
expect_options() {  # expect_options COMMAND_WORDS...: offered after "-", in any order
  local want got
  want=$("$cli" "$@" --help | help_options | sort | tr '\n' ' ')
  COMP_WORDS=("$cli" "$@" -)
  COMP_CWORD=$(($# + 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quillet_cli
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "quillet-cli $* -<Tab>: offered '$got', --help shows '$want'"
    failures=$((failures + 1))
  fi
}
for cmd in $("$cli" --help | subcommands); do
  subs=$("$cli" "$cmd" --help | subcommands)
  [ -n "$subs" ] || expect_options "$cmd"
  for sub in $subs; do expect_options "$cmd" "$sub"; done
done
[ "$failures" -eq 0 ] && echo "bash completion: every case offered what it should"
exit $((failures > 0))
