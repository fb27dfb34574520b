#!/usr/bin/env bash
# Each command that only reads, piped into `head -1` as a user pipes it:
# standard error stays empty and the status is what seq's would be, 0 when
# everything fitted into the pipe before head went, else 141; an output
# larger than a pipe holds is always 141.
#
#   pipe_test.sh TAVROLIN
set -euo pipefail

tavrolin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrolin-pipe-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export ASAN_OPTIONS=detect_leaks=0
"$tavrolin" demo p.db >/dev/null

failures=0
# piped [141] ARGS...: `tavrolin ARGS | head -1`; with 141 first, that status only.
piped() {
  local wanted="0 141"
  if [ "$1" = 141 ]; then wanted=141; shift; fi
  local status
  set +e
  "$tavrolin" "$@" 2>err | head -1 >/dev/null
  status=${PIPESTATUS[0]}
  set -e
  if [[ " $wanted " != *" $status "* || -s err ]]; then
    echo "pipe test: tavrolin $* | head -1 exits $status (not $wanted), standard error [$(cat err)]" >&2
    failures=$((failures + 1))
  fi
}

piped units
piped 141 units --json
piped units --csv
piped value 100 C F
piped show p.db
piped show p.db --json --order table
piped sets p.db
piped sets p.db --set 3
piped sets p.db export --set 3 --json
piped convert p.db --set 3 --dry-run --json
piped --help
piped --help-all
piped sets p.db export --help

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "pipe test: every read-only command ends quietly into head -1"
