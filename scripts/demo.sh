#!/usr/bin/env bash
# Installs what is missing, builds, writes the example project and converts
# it from its mix of stored units into UOM set 3 (metric engineering),
# showing the stored values before and after.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tavrolin_cli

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
