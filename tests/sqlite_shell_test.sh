#!/usr/bin/env bash
# The extension in Debian's sqlite3 shell, as a user loads it with .load: the
# functions answer, a bad call is an error line and the shell goes on, and a
# view that `tavrolin sql view --create` made reads there.
#
#   sqlite_shell_test.sh TAVROLIN EXTENSION [PRELOAD]
#
# PRELOAD: the sanitizer runtime a sanitized extension needs loaded first
# into the shell, which is not built with it.
set -euo pipefail
export ASAN_OPTIONS=detect_leaks=0

tavrolin=$1 extension=$2 preload=${3:-}
sqlite3() { LD_PRELOAD=$preload command sqlite3 "$@"; }
fail() {
  echo "sqlite3 shell test: $*" >&2
  exit 1
}
command -v sqlite3 >/dev/null || fail "no sqlite3 shell (scripts/setup.sh installs it)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The shell loads by the path without its suffix, as .load is usually typed.
out=$(sqlite3 -batch :memory: 2>&1 <<SQL
.load ${extension%.so}
SELECT tavrolin_convert(212, 'F', 'C');
SELECT tavrolin_convert(14.7, 'psia', 'psig', 101325);
SELECT tavrolin_to_internal(0, 'bar(g)', 95000);
SELECT count(*) FROM tavrolin_units WHERE quantity = 'Temperature';
SELECT tavrolin_convert(NULL, 'F', 'C') IS NULL;
SQL
) || fail "the functions failed: $out"
expected=$'100.0\n0.0040512390479653\n95000.0\n4\n1'
[ "$out" = "$expected" ] || fail "the functions answered [$out], not [$expected]"

# A bad call is one error line; the shell carries on with the next statement.
out=$(sqlite3 -batch :memory: 2>&1 <<SQL
.load $extension
SELECT tavrolin_convert(1, 'degF', 'C');
SELECT tavrolin_convert('x', 'F', 'C');
SELECT tavrolin_convert(1, 'F');
SELECT 'still here';
SQL
) && fail "bad calls ended with status 0"
grep -qF 'tavrolin_convert: "degF" is not in the catalogue; did you mean "F"' <<<"$out" ||
  fail "no unknown-unit error in [$out]"
grep -qF 'tavrolin_convert: value (argument 1) must be a number, not text' <<<"$out" || fail "no type error in [$out]"
grep -qF 'tavrolin_convert: takes 3 to 6 arguments, not 2' <<<"$out" || fail "no count error in [$out]"
grep -qx 'still here' <<<"$out" || fail "the shell stopped after an error: [$out]"

# A view made by the command reads in the shell with the extension loaded,
# and is refused without it.
"$tavrolin" demo "$work/p.db" >/dev/null
"$tavrolin" sql view "$work/p.db" --set 3 --create 2>/dev/null
out=$(sqlite3 -batch "$work/p.db" <<SQL
.load $extension
SELECT "UOM", count(*) FROM "TblFieldData_Set3" WHERE "FieldTypeID" = 1 GROUP BY "UOM" ORDER BY "UOM";
SQL
) || fail "the view did not read: $out"
[ "$out" = $'C|24\nF|12' ] || fail "the view's temperatures are [$out]"
if out=$(sqlite3 -batch "$work/p.db" 'SELECT count(*) FROM "TblFieldData_Set3"' 2>&1); then
  fail "the view read without the extension: $out"
fi
grep -qF 'no such function: tavrolin_run_double' <<<"$out" || fail "without the extension: [$out]"
echo "sqlite3 shell test: 1 passed, 0 failed"
