#!/usr/bin/env bash
# Completion of quillet-cli as each shell runs it: the ports -p offers are names alone (a
# port's kind column must never come along), and ports' own options. Two simulators are
# announced in a runtime folder of the test's own, linked to /dev/null, which stays alive.
#   check-completion-shells.sh bash|zsh|fish COMPLETION_DIR QUILLET_CLI
# Exit code 77 (skipped) when the shell, or bash's completion package, is not installed.
set -uo pipefail
shell=$1 dir=$(cd "$2" && pwd) cli=$3
command -v "$shell" >/dev/null || { echo "$shell is not installed: skipped"; exit 77; }
if [ "$shell" = bash ] && [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR/tessaly/ports" "$work/bin"
chmod 700 "$XDG_RUNTIME_DIR"
ln -s /dev/null "$XDG_RUNTIME_DIR/tessaly/ports/simPace"
ln -s /dev/null "$XDG_RUNTIME_DIR/tessaly/ports/simQuiet"
# The completions call the program by the name typed.
ln -s "$(realpath "$cli")" "$work/bin/quillet-cli"
export PATH=$work/bin:$PATH
if ! quillet-cli ports | grep -q '^simPace  simulator'; then
  echo "quillet-cli ports does not list the announced simPace:"
  quillet-cli ports
  exit 1
fi

failures=0
check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then
    echo "$shell: $1: got '$2', expected '$3'"
    failures=$((failures + 1))
  fi
}

# Each shell answers the same questions: the words offered for the last word of a line, and
# the line as Tab leaves it when one word fits.
case $shell in
bash)
  offered() {  # offered WORDS...: the completions, one a line
    bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      shift
      COMP_WORDS=("$@")
      COMP_CWORD=$(($# - 1))
      COMP_LINE="$*"
      COMP_POINT=${#COMP_LINE}
      _quillet_cli
      printf "%s\n" "${COMPREPLY[@]}"' - "$dir/quillet-cli.bash" "$@" | sort
  }
  check "-p sim" "$(offered quillet-cli -p sim | tr '\n' ' ')" "simPace simQuiet "
  check "-p simP" "$(offered quillet-cli -p simP | tr '\n' ' ')" "simPace "
  check "-q -p simQ" "$(offered quillet-cli -q -p simQ | tr '\n' ' ')" "simQuiet "
  check "ports --n" "$(offered quillet-cli ports --n | tr '\n' ' ')" "--names "
  ;;
zsh)
  # An interactive zsh on a pseudo-terminal (zpty): each line is typed, Tab completes it, and
  # a key of ours writes the line as it then stands. Every compadd call also writes the
  # words it was given that fit, so a list of several shows too.
  cat >"$work/init.zsh" <<EOF
PROMPT='' RPROMPT=''
unsetopt beep
bindkey -e
fpath=("$dir" \$fpath)
autoload -Uz compinit && compinit -u -d "$work/zcompdump"
compadd() {
  if (( \${@[(I)-[OAD]]} )); then builtin compadd "\$@"; return; fi
  local -a fit
  builtin compadd -O fit "\$@"
  (( \$#fit )) && print -rl -- "offered:"\${^fit} >> "$work/out"
  builtin compadd "\$@"
}
line-as-it-stands() { print -r -- "line:\$BUFFER" >> "$work/out"; BUFFER=; }
zle -N line-as-it-stands
bindkey '^T' line-as-it-stands
print -r -- ready >> "$work/out"
EOF
  # typed LINE...: for each line, what it offered and the line after Tab, in order.
  typed() {
    : >"$work/out"
    zsh -f -c '
      zmodload zsh/zpty || exit 1
      out=$1 init=$2
      shift 2
      zpty q zsh -f -i
      zpty -w q "source ${(q)init}"
      wait_for() {  # until out holds $1 lines that start with $2 (a guard of 20 s, no measure)
        local i
        local -a seen
        for i in {1..400}; do
          seen=(${(M)${(f)"$(<$out)"}:#$2*})
          (( $#seen >= $1 )) && return 0
          sleep 0.05
        done
        return 1
      }
      wait_for 1 ready || { print -u2 "zsh did not start"; exit 1; }
      n=0
      for l in "$@"; do
        zpty -w -n q "$l"$'\''\t\x14'\''
        (( ++n ))
        wait_for $n line: || { print -u2 "no answer to: $l"; exit 1; }
      done
      zpty -d q' - "$work/out" "$work/init.zsh" "$@"
    grep -v '^ready$' "$work/out"
  }
  got=$(typed "quillet-cli -p simP" "quillet-cli -p sim" "quillet-cli ports --n" | tr '\n' '|')
  check "-p simP, -p sim, ports --n" "$got" \
    "offered:simPace|line:quillet-cli -p simPace |offered:simPace|offered:simQuiet|line:quillet-cli -p sim|offered:--names|line:quillet-cli ports --names |"
  ;;
fish)
  offered() {  # offered LINE: the words fish's complete -C gives, without their descriptions
    fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/quillet-cli.fish" "$1" | cut -f1 | sort
  }
  check "-p sim" "$(offered 'quillet-cli -p sim' | tr '\n' ' ')" "simPace simQuiet "
  check "-p simP" "$(offered 'quillet-cli -p simP' | tr '\n' ' ')" "simPace "
  check "--port=simQ" "$(offered 'quillet-cli --port=simQ' | tr '\n' ' ')" "--port=simQuiet "
  check "ports --n" "$(offered 'quillet-cli ports --n' | tr '\n' ' ')" "--names "
  ;;
*)
  echo "usage: check-completion-shells.sh bash|zsh|fish COMPLETION_DIR QUILLET_CLI"
  exit 2
  ;;
esac
[ "$failures" -eq 0 ] && echo "$shell completion: the ports offered are names alone"
exit $((failures > 0))
