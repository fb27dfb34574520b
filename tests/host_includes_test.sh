#!/usr/bin/env bash
# The hosts are thin over the installed API: every header that cli/ and
# python/src/ include is one of include/tavrolin/ or one of their own folder
# (cli/...; python/src/'s own by bare name), never the library's internals,
# an engine's header or the command's from the module.
#   host_includes_test.sh SOURCE_DIR
set -euo pipefail
source=$1
status=0
check() {
  local folder=$1 own=$2
  for file in "$source/$folder"/*.h "$source/$folder"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      header=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$line")
      if [ -n "$header" ]; then
        case "$header" in
          tavrolin/*) ;;
          */*) [ "$own" = "cli" ] && [[ "$header" == cli/* ]] || {
                 echo "${file#"$source"/} includes \"$header\", which is neither include/tavrolin/ nor its own" >&2
                 status=1; } ;;
          *) [ "$own" = "bare" ] || { echo "${file#"$source"/} includes \"$header\" by a bare name" >&2; status=1; } ;;
        esac
      fi
      if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sqlite3|libpq-fe)\.h>' <<<"$line"; then
        echo "${file#"$source"/} includes an engine's header: $line" >&2
        status=1
      fi
    done <"$file"
  done
}
check cli cli
check python/src bare
# The module leaves exit statuses to the command.
if grep -rn 'exitStatusFor' "$source/python/src" >&2; then
  echo "python/src maps failures to the command's exit statuses" >&2
  status=1
fi
exit $status
