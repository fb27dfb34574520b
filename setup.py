"""Builds the Python module's compiled core with CMake, for the interpreter
that runs this build, and puts it into the package with the shared
libraries it loads (libtavrolin-job, libtavrolin, libtavrolin-platform),
which it finds beside itself.

pyproject.toml holds the package's description; this file only adds the
CMake step. The CMake build goes to build/python-package/<interpreter tag>,
apart from what the presets build in build/. CMAKE_BUILD_PARALLEL_LEVEL sets how
many jobs the build runs (default: the number of processors).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(tavrolin VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures the project for this interpreter, builds the module's
    target and installs the module's CMake component into a staging folder,
    whose package folder holds the core and the shared library it needs."""

    def build_extension(self, ext):
        tag = sysconfig.get_config_var("SOABI") or "python%d%d" % sys.version_info[:2]
        build_dir = PACKAGE_BUILD / tag
        staging = build_dir / "staging"
        shutil.rmtree(staging, ignore_errors=True)
        # The package folder is the install prefix's "tavrolin", and the
        # libraries go into that same folder: the core's run path is $ORIGIN.
        subprocess.run(
            ["cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir),
             "-DCMAKE_BUILD_TYPE=Release",
             "-DPython3_EXECUTABLE=" + sys.executable,
             "-DTAVROLIN_PYTHON_INSTALL_DIR=.",
             "-DCMAKE_INSTALL_LIBDIR=tavrolin",
             "-DTAVROLIN_BUILD_TESTS=OFF", "-DTAVROLIN_BUILD_BENCH=OFF", "-DTAVROLIN_BUILD_MAN=OFF"],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "tavrolin_python", "-j", jobs], check=True)
        subprocess.run(["cmake", "--install", str(build_dir), "--component", "python", "--prefix", str(staging)],
                       check=True)

        package = staging / "tavrolin"
        cores = sorted(package.glob("_core*.so"))
        if len(cores) != 1:
            raise RuntimeError("the CMake build made no single _core module in %s" % package)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(cores[0], target)
        # Each shared library under the name the core loads it by (its
        # soname, lib*.so.N), as a file: a wheel keeps no symbolic links.
        for library in package.glob("lib*.so.*"):
            if re.fullmatch(r"lib.*\.so\.[0-9]+", library.name):
                shutil.copyfile(library.resolve(), target.parent / library.name)
        # The SQLite extension, which tavrolin.sqlite finds beside them.
        shutil.copyfile(package / "libtavrolin_sqlite.so", target.parent / "libtavrolin_sqlite.so")


# setuptools' own folders go under build/python-package too, not into the
# presets' build/ or the package's source folder.
PACKAGE_BUILD = SOURCE_DIR / "build" / "python-package"
PACKAGE_BUILD.mkdir(parents=True, exist_ok=True)

setup(
    version=project_version(),
    options={
        "build": {"build_base": str(PACKAGE_BUILD / "setuptools")},
        "egg_info": {"egg_base": str(PACKAGE_BUILD)},
    },
    ext_modules=[Extension("tavrolin._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
