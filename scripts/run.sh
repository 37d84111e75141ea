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
# A phone reaches this machine by its address on the network, and the app as a device of its own
# (`serve --device`) keeps its store only on https (or localhost): hence the proxy.
lan="$(hostname -I 2>/dev/null | awk '{print $1}')" || true
if [ -n "${lan:-}" ]; then
  echo "On a phone on this network (this machine is ${lan}): open Brellow through the TLS proxy of docs/nginx-brellow.conf, at https://NAME/ for the name it serves, pointed at ${lan} (docs/web.md, \"Behind a TLS reverse proxy\"). The in-browser device (scripts/run.sh serve --device) keeps its store only on https or localhost."
fi
exec build/brellow serve
