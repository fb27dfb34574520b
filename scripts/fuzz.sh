#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan on) in
# build-fuzz/ and runs each for TAVROLIN_FUZZ_SECONDS seconds (20 by default)
# from its seeds in fuzz/corpus/<name>/. A crash, a sanitizer report or a
# broken promise fails the script, with the target's log and the input that
# did it, which is kept in build-fuzz/failures/. What the fuzzer finds is kept
# outside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${TAVROLIN_FUZZ_SECONDS:-20}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
for target in $(find build-fuzz -maxdepth 1 -name '*_fuzz' -type f -executable | sort); do
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -artifact_prefix="$work/$name-" \
       -print_final_stats=1 "$work/$name" "fuzz/corpus/$name" >"$work/$name.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $name: no failure in ${seconds}s ($runs inputs)"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED" >&2
    tail -n 60 "$work/$name.log" >&2
    for input in "$work/$name"-*; do
      if [ -e "$input" ]; then
        mkdir -p build-fuzz/failures
        cp "$input" build-fuzz/failures/
        echo "input that failed (build-fuzz/failures/$(basename "$input")), as hex:" >&2
        od -A x -t x1z "$input" | head -n 40 >&2
      fi
    done
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
