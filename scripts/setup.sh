#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# As root it installs what is missing with apt-get; otherwise it prints the
# apt-get line to run and stops.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libsqlite3-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  sqlite3 binutils
  pybind11-dev python3-dev python3-numpy python3-pytest python3-pandas
  python3-venv python3-setuptools python3-wheel
  postgresql libpq-dev
  clang libclang-rt-14-dev
)

. "$(dirname "$0")/lib/install-packages.sh"
install_packages "${packages[@]}"
