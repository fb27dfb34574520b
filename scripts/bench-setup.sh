#!/usr/bin/env bash
# Installs what the optional benchmarks compare against and nothing else:
# UDUNITS-2 for the conversion-by-name benchmark and pint for the Python
# comparison. The build finds UDUNITS-2 by itself once it is installed; the
# tests never need either. As root it installs what is missing with apt-get;
# otherwise it prints the apt-get line to run and stops.
set -euo pipefail

packages=(libudunits2-dev python3-pint)

. "$(dirname "$0")/lib/install-packages.sh"
install_packages "${packages[@]}"
