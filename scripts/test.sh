#!/usr/bin/env bash
# Installs what is missing, checks formatting and layering, builds, and runs every test, the
# in-browser device's too: the WebAssembly module is built into build-wasm (scripts/build-wasm.sh;
# its SQLite and ICU are built once, a few minutes). --no-wasm skips that build for a quicker
# round; the device's browser tests then run only against a module left by an earlier build.
# With --sanitize it then also builds into build-asan and build-tsan and runs the suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=false
wasm=true
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=true ;;
    --no-wasm) wasm=false ;;
    *)
      echo "usage: scripts/test.sh [--no-wasm] [--sanitize]" >&2
      exit 2
      ;;
  esac
done

jobs="$(nproc)"
if $wasm; then scripts/install-deps.sh --wasm; else scripts/install-deps.sh; fi
scripts/check-format.sh
scripts/check-layers.py
scripts/build.sh
if $wasm; then scripts/build-wasm.sh; fi
ctest --test-dir build --output-on-failure -j "$jobs"
# The web app in Debian's Chromium, driving build/brellow.
(cd web && node --test --test-concurrency=1 tests/)

if $sanitize; then
  for kind in address thread; do
    dir="build-${kind:0:1}san"
    if [ ! -f "$dir/build.ninja" ]; then
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELLOW_SANITIZE="$kind" -DBRELLOW_BENCH=OFF
    fi
    cmake --build "$dir" -j "$jobs"
    echo "test: the suite under the ${kind} sanitizer"
    # The binary the end-to-end tests start is sanitized too and inherits these; tests that
    # preload libfaketime put it ahead of the sanitizer runtime, which is harmless here.
    ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:verify_asan_link_order=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
      ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  done
fi
