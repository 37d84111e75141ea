#!/usr/bin/env bash
# Builds the app as a WebAssembly module into build-wasm/ with Debian's emscripten
# (scripts/install-deps.sh --wasm installs it). SQLite, ICU and libcsv are built from Debian's
# source packages into build-wasm/deps once; ICU's data is Debian's, cut by icupkg to what the
# app uses (cmake/wasm-icu-data.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
deps="$root/build-wasm/deps"
# emscripten's optimizer needs Debian's acorn, which a Node from elsewhere does not see.
export NODE_PATH=/usr/share/nodejs
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"

# What the deps were built from: a change to either file, or to this recipe (its number), builds
# them again.
recipe=2
deps_key="$( (echo "$recipe" && cat cmake/wasm-deps/CMakeLists.txt cmake/wasm-icu-config.cmake) | sha256sum | cut -c1-16)"
if [ "$(cat "$deps/built" 2>/dev/null)" != "$deps_key" ]; then
  echo "build-wasm: building SQLite, ICU and libcsv for WebAssembly into $deps"
  rm -rf "$deps"
  mkdir -p "$deps/src" "$deps/sources"
  (cd "$deps/src" && apt-get source -q sqlite3 icu libcsv >/dev/null)
  sqlite_src="$(echo "$deps"/src/sqlite3-*/)"
  # SQLite's one-file source (sqlite3.c) is made by its own build, with tclsh.
  mkdir -p "$deps/sqlite-amalgamation"
  (cd "$deps/sqlite-amalgamation" && "$sqlite_src/configure" --disable-tcl >/dev/null &&
    make -s sqlite3.c >/dev/null)
  cp "$deps/sqlite-amalgamation/sqlite3.c" "$deps/sqlite-amalgamation/sqlite3.h" "$sqlite_src/src/sqlite3ext.h" \
    "$sqlite_src/ext/misc/sha1.c" \
    "$deps/sources/"
  ln -s "$(echo "$deps"/src/icu-*/)" "$deps/sources/icu"
  ln -s "$(echo "$deps"/src/libcsv-*/)" "$deps/sources/libcsv"
  emcmake cmake -S cmake/wasm-deps -B "$deps/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSOURCES="$deps/sources" -DCMAKE_INSTALL_PREFIX="$deps/prefix" >/dev/null
  cmake --build "$deps/build" -j "$(nproc)"
  cmake --install "$deps/build" >/dev/null
  # Header-only libraries, and the headers of the libraries the app loads on first use (libcurl,
  # libpq, libcrypto, libxml2, libofx): the module has none of them, so loading them fails and the app
  # says so, as it does natively on a machine without them.
  inc="$deps/prefix/include"
  cp -r /usr/include/nlohmann /usr/include/kainjow "$inc/"
  mkdir -p "$inc/foreign/openssl"
  cp -r /usr/include/x86_64-linux-gnu/curl /usr/include/libxml2/libxml /usr/include/libofx "$inc/foreign/"
  cp /usr/include/postgresql/{libpq-fe.h,postgres_ext.h,pg_config_ext.h} "$inc/foreign/"
  cp /usr/include/openssl/*.h /usr/include/x86_64-linux-gnu/openssl/*.h "$inc/foreign/openssl/"
  echo "$deps_key" >"$deps/built"
fi

# ICU's data: Debian's prebuilt package less what the app never asks for; cut again whenever the
# list of what stays changes.
data_key="$(cat cmake/wasm-icu-data.txt scripts/wasm-icu-cut.py scripts/wasm-icu-split.py | sha256sum | cut -c1-16)"
if [ "$(cat "$deps/icu-data/built" 2>/dev/null)" != "$data_key" ]; then
  icu_dat="$(echo "$deps"/sources/icu/source/data/in/icudt*l.dat)"
  mkdir -p "$deps/prefix/share/icu" "$deps/icu-data"
  icupkg -l "$icu_dat" | LC_ALL=C sort >"$deps/icu-data/all.txt"
  scripts/wasm-icu-cut.py cmake/wasm-icu-data.txt <"$deps/icu-data/all.txt" >"$deps/icu-data/remove.txt"
  # Word and line breaking (the dictionaries root.res names) are never used.
  icupkg --ignore-deps -r "$deps/icu-data/remove.txt" "$icu_dat" "$deps/prefix/share/icu/$(basename "$icu_dat")" 2>/dev/null
  # What every language shares, and a pack per language that the module fetches when it is needed.
  rm -rf "$deps/prefix/share/icu/split"
  scripts/wasm-icu-split.py "$deps/prefix/share/icu/$(basename "$icu_dat")" "$deps/prefix/share/icu/split"
  echo "$data_key" >"$deps/icu-data/built"
fi

if [ ! -f build-wasm/build.ninja ]; then
  cmake --preset wasm
fi
cmake --build build-wasm -j "$(nproc)"
