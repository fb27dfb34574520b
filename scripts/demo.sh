#!/usr/bin/env bash
# Installs what is missing, builds, writes the example project and converts
# it from its mix of stored units into UOM set 3 (metric engineering),
# showing the stored values before and after.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# The build speaks only when it fails: its log goes to a file, shown then.
mkdir -p build
log=build/demo-build.log
if ! { cmake --preset default && cmake --build --preset default -j "$(nproc)" --target tavrolin_cli; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed (the log above is in $log)" >&2
  exit 1
fi

tavrolin=build/tavrolin
project=build/demo/project.db
mkdir -p build/demo
rm -f "$project" build/demo/project-before.db

"$tavrolin" demo "$project"
"$tavrolin" sets "$project"
echo "--- before (first 25 rows) ---"
"$tavrolin" show "$project" --limit 25
"$tavrolin" convert "$project" --set 3 --backup build/demo/project-before.db --quiet
echo "--- after (first 25 rows) ---"
"$tavrolin" show "$project" --limit 25
