#!/usr/bin/env bash
# Installs the Debian packages Brellow needs to build, run and test; only what is missing.
# With --wasm also what the WebAssembly build needs (scripts/build-wasm.sh): Debian's emscripten,
# tclsh for SQLite's one-file source, and a deb-src entry so that apt-get source finds the
# sources of SQLite, ICU, libcsv and zlib.
set -euo pipefail

wasm=false
for arg in "$@"; do
  case "$arg" in
    --wasm) wasm=true ;;
    *)
      echo "usage: scripts/install-deps.sh [--wasm]" >&2
      exit 2
      ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libcurl4-openssl-dev libxml2-dev
  libkainjow-mustache-dev libcsv-dev libcli11-dev libofx-dev libofx7
  libgtest-dev libgmock-dev libbenchmark-dev
  faketime time python3 clang-format chromium fonts-noto-color-emoji
  libpq-dev libssl-dev postgresql-15 zlib1g-dev
  nginx-light openssl curl
)
# Node and npm for the browser assets and tests; npm only where node is not there yet (a node from
# another source brings its own npm).
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi
if $wasm; then packages+=(emscripten tcl icu-devtools dpkg-dev); fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# The source packages come from the same archive as the binary ones: a copy of apt's own entry
# with Types: deb-src.
if $wasm; then
  src_list=/etc/apt/sources.list.d/brellow-deb-src.sources
  if [ ! -f "$src_list" ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$src_list" >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "${src_list%.sources}.list" >/dev/null
    fi
    echo "install-deps: added the Debian source entries"
    $sudo apt-get update -q
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every Debian package is installed"
else
  export DEBIAN_FRONTEND=noninteractive
  echo "install-deps: installing ${missing[*]}"
  # Packaged servers (nginx, PostgreSQL) are for the tests' own throw-away instances: keep their
  # install from starting a system-wide one, unless the machine already has a policy of its own.
  policy=/usr/sbin/policy-rc.d
  made_policy=false
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    made_policy=true
  fi
  status=0
  if ! $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  fi
  if $made_policy; then $sudo rm -f "$policy"; fi
  if [ "$status" -ne 0 ]; then exit "$status"; fi
fi

# htmx and the browser-test driver, exactly as web/package-lock.json pins them; again only when
# node_modules is missing or older than the lock file.
web="$(cd "$(dirname "$0")/.." && pwd)/web"
stamp="$web/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$web/package-lock.json" -nt "$stamp" ]; then
  echo "install-deps: npm ci in web/"
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
else
  echo "install-deps: web/node_modules is up to date"
fi
