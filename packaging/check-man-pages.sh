#!/usr/bin/env bash
# Keeps the man pages true to the programs: every option a program's --help shows (and, for
# quillet-cli, every command and each command's --help) is in its page, and every option the
# page names is one the program shows.
#   check-man-pages.sh MAN_SOURCE_DIR QUILLET_CLI TESSALY_SIM [QUILLET]
set -uo pipefail
man=$1 cli=$2 sim=$3 gui=${4:-}
fail=0

# The options on the help's option lines ("  -p,--port TEXT", "  --lite   ...").
help_options() { grep -E '^ {2,}-' | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' | sed 's/^[ ,]//' | sort -u; }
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

shown=$(for cmd in "" ports models info chip "chip read" "chip write" "chip verify" emu "emu upload" \
                   "emu download" "emu run" sniff; do
          # shellcheck disable=SC2086
          "$cli" $cmd --help | help_options
        done | sort -u)
compare "$man/quillet-cli.1.scd" "$shown"
# Each command and subcommand the help lists has its entry.
for cmd in $("$cli" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }'); do
  grep -qE "^\*$cmd( |\*)" "$man/quillet-cli.1.scd" || { echo "quillet-cli.1.scd: no entry for $cmd"; fail=1; }
done
for cmd in chip emu; do
  for sub in $("$cli" $cmd --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }'); do
    grep -qE "^\*$cmd $sub\*" "$man/quillet-cli.1.scd" || { echo "quillet-cli.1.scd: no entry for $cmd $sub"; fail=1; }
  done
done

compare "$man/tessaly-sim.1.scd" "$("$sim" --help | help_options)"

if [ -n "$gui" ]; then
  compare "$man/quillet.1.scd" "$(QT_QPA_PLATFORM=offscreen "$gui" --help | help_options)"
fi
[ $fail = 0 ] && echo "The man pages name every option the programs show, and no other."
exit $fail
