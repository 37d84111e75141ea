#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brellow in the browser (or runs `brellow ARGS...`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ $# -gt 0 ]; then
  exec build/brellow "$@"
fi
# The server prints the address to open; the first start (onboarding) happens in the browser.
exec build/brellow serve
