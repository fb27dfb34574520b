#!/usr/bin/env bash
# Installs what the optional benchmarks compare against and nothing else:
# UDUNITS-2 for the conversion-by-name benchmark and pint for the Python
# comparison. The build finds UDUNITS-2 by itself once it is installed; the
# tests never need either. As root it installs what is missing with apt-get;
# otherwise it prints the apt-get line to run and stops.
set -euo pipefail

packages=(libudunits2-dev python3-pint)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
