"""The SQLite extension of the tavrolin library, for Python's sqlite3.

``load(connection)`` loads ``libtavrolin_sqlite.so`` into a
``sqlite3.Connection``, which then has the library's conversions as SQL
functions and its catalogue as a table, and can read the views that
``tavrolin sql view --create`` makes:

    >>> import sqlite3, tavrolin.sqlite
    >>> db = sqlite3.connect(":memory:")
    >>> tavrolin.sqlite.load(db)
    >>> db.execute("SELECT tavrolin_convert(212, 'F', 'C')").fetchone()[0]
    100.00000000000006

Functions: ``tavrolin_convert(value, from, to [, ambient_pa [, molar_mass
[, molar_density]]])``, ``tavrolin_to_internal(value, unit [,
ambient_pa])``, ``tavrolin_from_internal(value, unit [, ambient_pa])`` and
the table ``tavrolin_units``. NULL in gives NULL out; a unit the catalogue
lacks is an ``sqlite3.OperationalError`` with the library's message.
"""

import os as _os

from . import _core

__all__ = ["extension_path", "load"]

_NAME = "libtavrolin_sqlite.so"


def extension_path():
    """The path of ``libtavrolin_sqlite.so``: beside the tavrolin libraries
    that this module loaded (installed, in the package, or in a build)."""
    folder = _core._library_folder()
    path = _os.path.join(folder, _NAME)
    if not _os.path.exists(path):
        # A package keeps the extension in its own folder.
        path = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), _NAME)
    return path


def load(connection):
    """Loads the extension into ``connection`` (a ``sqlite3.Connection``).

    Loading extensions is allowed only for the load itself and is turned
    off again afterwards, so that SQL cannot load other libraries through
    ``load_extension()``."""
    if not hasattr(connection, "enable_load_extension"):
        raise RuntimeError(
            "this Python's sqlite3 module was built without loading of extensions "
            "(Debian's python3 has it)")
    path = extension_path()
    if not _os.path.exists(path):
        raise FileNotFoundError("the SQLite extension %s is not there" % path)
    connection.enable_load_extension(True)
    try:
        connection.load_extension(path)
    finally:
        connection.enable_load_extension(False)
