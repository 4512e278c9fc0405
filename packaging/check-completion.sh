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
expect "read write verify -h --help" chip ""
expect "upload download run -h --help" -q emu ""
expect "--model --no-verify --format --swap16 --help" chip write --
expect "24c01 24c02 24c04 24c08" chip read -m 24c0
expect "24c16 24c128 24c1024" -p x sniff --model 24c1
expect "93c66-8bit 93c66-16bit" emu run -m 93c66
expect "921600" -b 9
expect "ihex" emu upload --format ih
expect "--json" models --j
expect "--trace" emu run -m 93c46-8bit --tr
# The ports are what `quillet-cli ports` lists, whatever they are here.
want=$("$cli" ports 2>/dev/null | sed 's/  [^ ]*$//' | tr '\n' ' ' | sed 's/ $//')
expect "$want" -p ""
[ "$failures" -eq 0 ] && echo "bash completion: every case offered what it should"
exit $((failures > 0))
