#!/usr/bin/env bash
# The man page as readers and linters meet it: groff and man find nothing to
# warn about, it has the sections a man page of a command has and one for each
# command, and no help text of CLI11's ("Options:") is left in it.
#
#   man_test.sh PAGE TAVROLIN
set -euo pipefail

page=$1 tavrolin=$2
fail() {
  echo "man test: $*" >&2
  exit 1
}
[ -s "$page" ] || fail "no page at $page"

warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff -ww warns: $warnings"
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "man failed: $warnings"
  [ -z "$warnings" ] || fail "man --warnings warns: $warnings"
fi

sections=$(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page")
for wanted in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  grep -qx "$wanted" <<<"$sections" || fail "no section $wanted (sections: $(tr '\n' ',' <<<"$sections"))"
done
# One section for each command that the command's help lists.
commands=$(ASAN_OPTIONS=detect_leaks=0 "$tavrolin" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]\{1,\}\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in 'tavrolin --help'"
for command in $commands; do
  grep -qx "TAVROLIN ${command^^}" <<<"$sections" || fail "no section for the command $command"
done

text=$(MANWIDTH=200 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
for glued in "Options:" "Positionals:" "Subcommands:" "REQUIRED" "Excludes:"; do
  if grep -qF -- "$glued" <<<"$text"; then fail "the page holds CLI11's '$glued'"; fi
done
for word in PGPASSWORD PGHOST .pgpass "tavrolin convert"; do
  grep -qF -- "$word" <<<"$text" || fail "the page never names $word"
done
echo "man test: $page lints clean, with $(wc -l <<<"$sections") sections"
