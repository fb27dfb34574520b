#!/usr/bin/env bash
# Installs the build into a temporary prefix (the schema files with it) and
# builds the example hosts in examples/ against the installed package twice,
# with find_package and with pkg-config. Each host converts a demo project made by the installed command
# and must leave it exactly as `tavrolin convert` leaves a copy of it; the
# checked host must also refuse a UOM set the project lacks, leaving the file
# as it was byte for byte, and print the summary that `convert --json` prints.
#
#   install_test.sh BUILD_DIR SOURCE_DIR CXX GENERATOR [EXTRA_FLAGS]
#
# EXTRA_FLAGS (e.g. the sanitizers of the build) go to compiling and linking
# the hosts, which must be built as the libraries were.
set -euo pipefail

build=$1 source=$2 cxx=$3 generator=$4 flags=${5:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrolin-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "install test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# What a host developer expects to find.
libdir=$(dirname "$(find "$prefix" -name 'libtavrolin.so' -print -quit)")
[ -d "$libdir" ] || fail "no libtavrolin.so under $prefix"
for f in "$prefix/bin/tavrolin" "$prefix/share/bash-completion/completions/tavrolin" \
         "$prefix/include/tavrolin/TavrolinEntry.h" "$prefix/include/tavrolin/HostApp.h" \
         "$prefix/include/tavrolin/ConvertJob.h" "$prefix/include/tavrolin/Units.h" "$prefix/include/tavrolin/Version.h" "$prefix/include/tavrolin/ProjectRows.h" "$prefix/include/tavrolin/ManyProjects.h" "$libdir/pkgconfig/tavrolin-job.pc" \
         "$libdir/pkgconfig/tavrolin.pc" "$libdir/cmake/tavrolin/tavrolinConfig.cmake" \
         "$libdir/cmake/tavrolin/tavrolinConfigVersion.cmake"; do
  [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
for lib in libtavrolin libtavrolin-platform libtavrolin-job; do
  soname=$(readelf -d "$libdir/$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname =~ ^$lib\.so\.[0-9]+$ ]] || fail "$lib.so has soname '$soname'"
  [ -e "$libdir/$soname" ] || fail "$soname not installed"
done
library_soname=$(readelf -d "$libdir/libtavrolin.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
# The PostgreSQL engine: a module beside the platform, loaded at the first
# server a process opens; nothing links it, so it has no development link.
pg_module=$libdir/libtavrolin-postgres.so.${library_soname##*.so.}
[ -e "$pg_module" ] || fail "the PostgreSQL engine ${pg_module##*/} is not installed"
# The SQLite extension lies beside the libraries and loads from there (a
# sanitized one only into a shell that has the sanitizer: not tried).
extension=$libdir/libtavrolin_sqlite.so
[ -e "$extension" ] || fail "the SQLite extension ${extension##*/} is not installed"
if [ -z "$flags" ] && command -v sqlite3 >/dev/null; then
  got=$(sqlite3 :memory: ".load $extension" "SELECT tavrolin_convert(100, 'C', 'F')" 2>&1) ||
    fail "the installed SQLite extension does not load: $got"
  [ "$got" = "212.0" ] || fail "the installed SQLite extension converts 100 C into [$got] F"
fi
if [ -f "$build/man/tavrolin.1" ]; then
  [ -f "$prefix/share/man/man1/tavrolin.1" ] || fail "the man page was built but not installed"
fi

# An installed header includes only the standard library and installed headers.
for header in "$prefix"/include/tavrolin/*.h; do
  while read -r included; do
    [ -e "$prefix/include/$included" ] || fail "installed header ${header##*/} includes $included, which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\/[^">]*\)[">].*/\1/p' "$header")
done

# Each installed header compiles on its own, with only the installed headers
# (none may reach into the source tree) and the oldest standard they allow.
for header in "$prefix"/include/tavrolin/*.h; do
  echo "#include <tavrolin/${header##*/}>" |
    (cd "$work" && "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ -) \
    || fail "installed header ${header##*/} does not compile on its own"
done

# Installed binaries find the installed libraries, never the build tree's.
for f in "$prefix/bin/tavrolin" "$libdir/libtavrolin.so" "$libdir/libtavrolin-platform.so" "$libdir/libtavrolin-job.so" \
         "$pg_module"; do
  runpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case $runpath in
    *"$build"*) fail "${f#"$prefix"/} still looks in the build tree: $runpath" ;;
    '$ORIGIN'*) ;;
    *) fail "${f#"$prefix"/} has run path '$runpath'" ;;
  esac
done
# The file the dynamic loader takes for library $2 when it starts program $1.
loaded_from() { realpath -e "$(ldd "$1" | awk -v lib="$2" '$1 == lib { print $3 }')"; }
real_libdir=$(realpath -e "$libdir")

dump() { sqlite3 "$1" 'SELECT * FROM TblFieldData ORDER BY rowid'; }

# The schema files are installed, and a file that is not a project is told
# where they are.
for f in project.sql project.postgres.sql; do
  cmp -s "$source/schema/$f" "$prefix/share/tavrolin/$f" || fail "share/tavrolin/$f is not installed"
done
sqlite3 "$work/not-a-project.db" 'CREATE TABLE Other (x)'
"$prefix/bin/tavrolin" convert "$work/not-a-project.db" --set 1 2>"$work/not-a-project.err" && fail "a file without project tables was converted"
grep -qF "see $(realpath "$prefix")/share/tavrolin/project.sql" "$work/not-a-project.err" \
  || { cat "$work/not-a-project.err" >&2; fail "the refusal does not name the installed schema file"; }

"$prefix/bin/tavrolin" demo "$work/before.db" >/dev/null || fail "the installed command could not write a demo project"
cp "$work/before.db" "$work/expected.db"
"$prefix/bin/tavrolin" convert "$work/expected.db" --set 3 --quiet >/dev/null 2>"$work/convert.err" \
  || { cat "$work/convert.err" >&2; fail "the installed command could not convert the demo project"; }
[ "$(dump "$work/before.db")" != "$(dump "$work/expected.db")" ] || fail "the command changed nothing"

# The command loads libpq only with the engine's module, when it opens a
# server: without the module SQLite projects convert as before, and a server
# is refused in a line that says why.
ldd "$prefix/bin/tavrolin" | grep -q 'libpq\.' && fail "the command links libpq itself"
"$prefix/bin/tavrolin" convert 'postgresql://127.0.0.1:1/none?connect_timeout=2' --set 3 2>"$work/no-server.err" \
  && fail "a server that is not there was converted"
grep -q "SQLSTATE" "$work/no-server.err" || { cat "$work/no-server.err" >&2; fail "the server's failure is not libpq's"; }
mv "$pg_module" "$work/pg-module-away"
cp "$work/before.db" "$work/no-module.db"
"$prefix/bin/tavrolin" convert "$work/no-module.db" --set 3 --quiet >/dev/null 2>"$work/no-module.err" \
  || { mv "$work/pg-module-away" "$pg_module"; cat "$work/no-module.err" >&2; fail "without the PostgreSQL module a SQLite project did not convert"; }
status=0
"$prefix/bin/tavrolin" convert 'postgresql://127.0.0.1:1/none' --set 3 2>"$work/no-module-server.err" || status=$?
mv "$work/pg-module-away" "$pg_module"
[ "$status" -eq 2 ] || fail "without the PostgreSQL module a server URI exited $status, not 2"
grep -q "PostgreSQL databases cannot be opened: .*libtavrolin-postgres" "$work/no-module-server.err" \
  || { cat "$work/no-module-server.err" >&2; fail "without the PostgreSQL module the refusal does not say why"; }
[ "$(dump "$work/no-module.db")" == "$(dump "$work/expected.db")" ] || fail "without the PostgreSQL module the conversion differs"

# Runs HOST on a copy of the demo project and compares the result.
check_host() {
  local way=$1 host=$2
  local resolved
  resolved=$(loaded_from "$host" "$library_soname") || fail "$way: the host does not find $library_soname"
  [[ $resolved == "$real_libdir"/* ]] || fail "$way: the host loads libtavrolin from '$resolved'"
  cp "$work/before.db" "$work/$way.db"
  "$host" "$work/$way.db" 3 2>"$work/$way.err" || { cat "$work/$way.err" >&2; fail "$way: the host failed"; }
  [ "$(dump "$work/$way.db")" == "$(dump "$work/expected.db")" ] || fail "$way: the host's conversion differs"
}

# The checked host refuses a UOM set the project lacks, the file untouched,
# converts as the command does and prints the command's JSON summary.
cp "$work/before.db" "$work/expected-json.db"
"$prefix/bin/tavrolin" convert "$work/expected-json.db" --set 3 --json >"$work/command.json" 2>/dev/null \
  || fail "the installed command could not convert a second copy"
check_checked_host() {
  local way=$1 host=$2
  cp "$work/before.db" "$work/$way-refused.db"
  if "$host" "$work/$way-refused.db" 33 >/dev/null 2>"$work/$way-refused.err"; then
    fail "$way: the checked host converted with a UOM set the project lacks"
  fi
  grep -q "UOM set 33 is not in" "$work/$way-refused.err" || { cat "$work/$way-refused.err" >&2; fail "$way: no refusal line"; }
  cmp -s "$work/before.db" "$work/$way-refused.db" || fail "$way: the refused project was changed"
  cp "$work/before.db" "$work/$way-checked.db"
  "$host" "$work/$way-checked.db" 3 >"$work/$way-checked.out" 2>"$work/$way-checked.err" \
    || { cat "$work/$way-checked.err" >&2; fail "$way: the checked host failed"; }
  [ "$(dump "$work/$way-checked.db")" == "$(dump "$work/expected.db")" ] || fail "$way: the checked host's conversion differs"
  # Beside a backup, the rows the run changed; many projects, one job each.
  cp "$work/before.db" "$work/$way-backed.db"
  "$host" "$work/$way-backed.db" 3 "$work/$way-backup.db" >/dev/null 2>"$work/$way-backed.err" \
    || { cat "$work/$way-backed.err" >&2; fail "$way: the checked host failed with a backup"; }
  grep -Eq "^[1-9][0-9]* rows differ from the backup" "$work/$way-backed.err" \
    || { cat "$work/$way-backed.err" >&2; fail "$way: no rows that differ from the backup"; }
  cp "$work/before.db" "$work/$way-many-1.db"
  cp "$work/before.db" "$work/$way-many-2.db"
  "$host" --many 3 "$work/$way-many-1.db" "$work/$way-missing.db" "$work/$way-many-2.db" >"$work/$way-many.out" 2>&1 \
    && fail "$way: many projects with one missing answered 0"
  grep -q "missing.db: notFound" "$work/$way-many.out" || { cat "$work/$way-many.out" >&2; fail "$way: no line for the missing project"; }
  for n in 1 2; do
    [ "$(dump "$work/$way-many-$n.db")" == "$(dump "$work/expected.db")" ] || fail "$way: project $n of many differs"
  done
  tail -n +2 "$work/$way-checked.out" | sed "s|$work/$way-checked.db|PROJECT|g" >"$work/$way-checked.json"
  sed "s|$work/expected-json.db|PROJECT|g" "$work/command.json" | cmp -s - "$work/$way-checked.json" \
    || { diff <(sed "s|$work/expected-json.db|PROJECT|g" "$work/command.json") "$work/$way-checked.json" >&2;
         fail "$way: the checked host's summary differs from convert --json"; }
}

# 1. find_package(tavrolin)
cmake -S "$source/examples" -B "$work/cmake-build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" \
  || { cat "$work/configure.log" >&2; fail "find_package: configuring examples/ failed"; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log" >&2; fail "find_package: build failed"; }
check_host find_package "$work/cmake-build/minimal_host"
check_checked_host find_package "$work/cmake-build/checked_host"

# The version file refuses a host that asks for another major version.
major=${library_soname##*.so.}
mkdir -p "$work/next-major"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(next LANGUAGES CXX)\nfind_package(tavrolin %s REQUIRED)\n' \
  "$((major + 1))" >"$work/next-major/CMakeLists.txt"
if cmake -S "$work/next-major" -B "$work/next-major/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(tavrolin $((major + 1))) accepted version ${major}.x"
fi

# 2. pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086 # pkg-config's answer is a list of words
"$cxx" -std=c++17 $flags "$source/examples/minimal_host.cpp" -o "$work/pkg-config-host" \
  $(pkg-config --cflags --libs tavrolin) -Wl,-rpath,"$(pkg-config --variable=libdir tavrolin)" \
  || fail "pkg-config: build failed"
check_host pkg-config "$work/pkg-config-host"
# shellcheck disable=SC2046,SC2086 # pkg-config's answer is a list of words
"$cxx" -std=c++17 $flags "$source/examples/checked_host.cpp" -o "$work/pkg-config-checked-host" \
  $(pkg-config --cflags --libs tavrolin-job) -Wl,-rpath,"$(pkg-config --variable=libdir tavrolin-job)" \
  || fail "pkg-config: the checked host's build failed"
check_checked_host pkg-config "$work/pkg-config-checked-host"
