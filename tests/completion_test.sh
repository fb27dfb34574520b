#!/usr/bin/env bash
# The bash completion script, as the build writes it from the command's
# declaration, as bash runs it on TAB: sourced (as bash-completion does, from
# within a function), then called
# with COMP_WORDS and COMP_CWORD as bash sets them; each case checks what it
# offers (COMPREPLY) on a demo project.
#
#   completion_test.sh SCRIPT TAVROLIN
set -euo pipefail

script=$1 tavrolin=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrolin-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export ASAN_OPTIONS=detect_leaks=0
"$tavrolin" demo project.db >/dev/null

# shellcheck source=/dev/null
load() { source "$script"; }
load
complete -p tavrolin | grep -q -- '-F _tavrolin' || { echo "completion test: not registered for tavrolin" >&2; exit 1; }

failures=0
# offers WORDS... -- EXPECTED: TAB after WORDS (the last one the word being
# completed) offers exactly EXPECTED, one per line, in any order.
offers() {
  local words=() expected
  while [ "$1" != "--" ]; do words+=("$1"); shift; done
  shift
  expected=$(printf '%s\n' "$@" | sort)
  COMP_WORDS=("$tavrolin" "${words[@]}")
  COMP_CWORD=${#words[@]}
  COMPREPLY=()
  # As bash calls it: without errexit, whatever the function's own steps answer.
  set +e
  _tavrolin
  set -e
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort)
  expected=$(sed '/^$/d' <<<"$expected")
  if [ "$got" != "$expected" ]; then
    echo "completion test: tavrolin ${words[*]}<TAB> offers [$(tr '\n' ' ' <<<"$got")], not [$(tr '\n' ' ' <<<"$expected")]" >&2
    failures=$((failures + 1))
  fi
}

offers conv -- convert
offers "" -- units value convert sets show demo copy restore sql
offers s -- sets show sql
offers - -- -h --help --help-all -V --version
offers --help-all con -- convert
offers convert project.db --dr -- --dry-run
offers convert project.db --set 3 --b -- --backup --busy-timeout
offers convert project.db --set "" -- 1 2 3
offers convert --uom-db project.db other.db --set "" -- 1 2 3
offers sets project.db --set "" -- 1 2 3
offers convert proj -- project.db
offers show project.db --compare proj -- project.db
offers value 1 psi -- psi psia psig
offers value 1 PSI -- psi psia psig
offers value 14.7 psig "bar(" -- 'bar\(g\)'
offers value 1 "Cubic\\ m/" -- 'Cubic\ m/h' 'Cubic\ m/kmole' 'Cubic\ m/min' 'Cubic\ m/s' 'Cubic\ m/sqcm-h' \
  'Cubic\ m/sqcm-min' 'Cubic\ m/sqcm-s' 'Cubic\ m/sqm-h' 'Cubic\ m/sqm-min' 'Cubic\ m/sqm-s'
offers units --quantity Pres -- Pressure
offers units --quantity Mass -- Mass MassDensity MassFlowRate MassFlux MassRatio
offers value 1 kg --molar-m -- --molar-mass
# The commands of sets come after its DB; their options, choices and set ids.
offers sets "" -- project.db
offers sets project.db "" -- export import copy delete
offers sets project.db exp -- export
offers sets project.db export - -- -h --help --set --csv --json -o --output --busy-timeout -q --quiet
offers sets project.db export --set "" -- 1 2 3
offers sets project.db export -o proj -- project.db
offers sets project.db copy --set 2 --to "" --
offers sets project.db import proj -- project.db
offers sets --busy-timeout 1 project.db delete --set "" -- 1 2 3
offers show project.db --order "" -- field table
offers show project.db --order t -- table
offers show project.db --order = "" -- field table
offers show project.db --order = -- field table
offers show project.db --order = f -- field
offers restore project.db --from proj -- project.db
offers convert project.db -n -j "" --
offers convert project.db -q -n --set "" -- 1 2 3
offers convert project.db - -- -h --help --projects -j --jobs --set --uom-db --ambient-pressure -n --dry-run \
  --backup --allow-internal --busy-timeout --json --digits --limit -q --quiet
offers frobnicate "" --
# Every name of the catalogue, quoted as the shell reads it back.
mapfile -t names < <("$tavrolin" units --csv | sed 1d | cut -d, -f2 | while IFS= read -r n; do printf '%q\n' "$n"; done)
offers value 1 kg --molar-mass 2 "" -- "${names[@]}"
# A number with a minus sign is VALUE, not an option: FROM comes next.
offers value -40 "" -- "${names[@]}"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "completion test: every case offers what it should"
