#!/usr/bin/env bash
# The Python package as a user installs it: `pip install --no-build-isolation`
# of the source, offline, into a fresh venv of PYTHON that sees the system's
# packages; then the module is imported from that venv (not from the build)
# and converts a value.
#
#   pip_install_test.sh SOURCE_DIR PYTHON
set -euo pipefail

source=$1 python=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrolin-pip-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "pip install test: $*" >&2
  exit 1
}

"$python" -m venv --system-site-packages "$work/venv" >"$work/venv.log" 2>&1 ||
  { cat "$work/venv.log" >&2; fail "no venv (python3-venv)"; }
# Offline: no index, no configured links, nothing from the network.
PIP_CONFIG_FILE=/dev/null "$work/venv/bin/python" -m pip install --no-build-isolation --no-index \
  --no-cache-dir --disable-pip-version-check "$source" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log" >&2; fail "pip install failed"; }

cd "$work"
env -u PYTHONPATH "$work/venv/bin/python" - "$work/venv" <<'PY' || fail "the installed module does not work"
import pathlib
import sys
import sysconfig

import tavrolin

venv = pathlib.Path(sys.argv[1]).resolve()
where = pathlib.Path(tavrolin.__file__).resolve()
assert venv in where.parents, f"tavrolin imported from {where}, not from the venv {venv}"
core = pathlib.Path(tavrolin._core.__file__)
assert core.name == "_core" + sysconfig.get_config_var("EXT_SUFFIX"), f"{core.name} is not built for {sys.version}"
assert tavrolin.convert(14.7, "psig", "bar(g)") == 1.0135293231, tavrolin.convert(14.7, "psig", "bar(g)")
assert abs(tavrolin.convert(100.0, "C", "F") - 212.0) < 1e-9
assert "psia" in [u.name for u in tavrolin.units("Pressure")]
# The package carries the SQLite extension beside its libraries.
import sqlite3
import tavrolin.sqlite
assert venv in pathlib.Path(tavrolin.sqlite.extension_path()).resolve().parents, tavrolin.sqlite.extension_path()
db = sqlite3.connect(":memory:")
tavrolin.sqlite.load(db)
got = db.execute("SELECT tavrolin_convert(14.7, 'psig', 'bar(g)')").fetchone()[0]
assert got == tavrolin.convert(14.7, "psig", "bar(g)"), got
# The package carries the PostgreSQL engine, loaded at the first server: a
# server that is not there is libpq's own failure, not a missing module.
try:
    tavrolin.uom_sets("postgresql://127.0.0.1:1/none?connect_timeout=2")
except tavrolin.ProjectError as error:
    assert "SQLSTATE" in str(error) and "cannot be opened" not in str(error), str(error)
else:
    raise AssertionError("a server that is not there was read")
print(f"pip install test: {where.parent} converts 14.7 psig into 1.0135293231 bar(g)")
PY
