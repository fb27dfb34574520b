#!/usr/bin/env bash
# Builds the Python module and times tavrolin.convert against pint on the same
# 1,000,000-element arrays. Installs Debian's python3-pint first when missing
# (as root; otherwise prints the apt-get line). Arguments go to the script.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! dpkg-query -W -f='${Status}' python3-pint 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Install pint first: sudo apt-get install -y python3-pint" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3-pint
fi
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tavrolin_python
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/CMakeCache.txt)
PYTHONPATH=build/python exec "${python:-python3}" python/bench/convert_vs_pint.py "$@"
