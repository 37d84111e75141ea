#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brellow.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ $# -gt 0 ]; then
  exec build/brellow "$@"
fi
# No web interface yet: set up the data folder on first use and show the accounts.
if [ ! -f "${BRELLOW_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/brellow}/store.sqlite" ]; then
  build/brellow init
fi
exec build/brellow state accounts
