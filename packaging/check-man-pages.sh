#!/usr/bin/env bash
# Keeps the man pages true to the programs: every option a program's --help shows (and, for
# quillet-cli, every command and each command's --help) is in its page, and every option the
# page names is one the program shows.
#   check-man-pages.sh MAN_SOURCE_DIR QUILLET_CLI TESSALY_SIM [QUILLET]
set -uo pipefail
man=$1 cli=$2 sim=$3 gui=${4:-}
fail=0

# The options on the help's option lines ("  -p,--port TEXT", "  --lite   ..."), taken from the
# option column only: a description may name another program's option.
help_options() {
  grep -E '^ {2,}-' | sed -E 's/^ +//; s/  .*//' | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' |
    sed 's/^[ ,]//' | sort -u
}
# The subcommands a help lists.
subcommands() { awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }'; }
# The options the page names in bold: *-p*, *--port*.
page_options() { grep -oE '\*--?[a-zA-Z][a-zA-Z0-9-]*\*' "$1" | tr -d '*' | sort -u; }

compare() {  # page, options from the helps (one a line)
  local page=$1 shown=$2
  local named; named=$(page_options "$page")
  local missing; missing=$(comm -23 <(echo "$shown") <(echo "$named"))
  local extra; extra=$(comm -13 <(echo "$shown") <(echo "$named"))
  if [ -n "$missing" ]; then echo "$(basename "$page"): missing $(echo $missing)"; fail=1; fi
  if [ -n "$extra" ]; then echo "$(basename "$page"): names what --help does not show: $(echo $extra)"; fail=1; fi
}

# Every command and subcommand the helps list, each with its own --help, and each with its entry.
commands=$("$cli" --help | subcommands)
groups=()
for cmd in $commands; do
  grep -qE "^\*$cmd( |\*)" "$man/quillet-cli.1.scd" || { echo "quillet-cli.1.scd: no entry for $cmd"; fail=1; }
  subs=$("$cli" "$cmd" --help | subcommands)
  [ -n "$subs" ] && groups+=("$cmd")
  for sub in $subs; do
    grep -qE "^\*$cmd $sub\*" "$man/quillet-cli.1.scd" || { echo "quillet-cli.1.scd: no entry for $cmd $sub"; fail=1; }
  done
done
# Should the helps' layout change, the lists above would come out empty and check nothing.
for group in chip emu image; do
  [[ " ${groups[*]} " == *" $group "* ]] || { echo "no subcommands found under quillet-cli $group --help"; fail=1; }
done
shown=$({ "$cli" --help
          for cmd in $commands; do
            "$cli" "$cmd" --help
            for sub in $("$cli" "$cmd" --help | subcommands); do "$cli" "$cmd" "$sub" --help; done
          done; } | help_options | sort -u)
compare "$man/quillet-cli.1.scd" "$shown"

compare "$man/tessaly-sim.1.scd" "$("$sim" --help | help_options)"

if [ -n "$gui" ]; then
  compare "$man/quillet.1.scd" "$(QT_QPA_PLATFORM=offscreen "$gui" --help | help_options)"
fi
[ $fail = 0 ] && echo "The man pages name every option the programs show, and no other."
exit $fail
