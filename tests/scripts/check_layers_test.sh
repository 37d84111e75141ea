#!/usr/bin/env bash
# Runs scripts/check-layers.py on a copy of the sources, clean and then with probe headers added,
# so that the check cannot pass silently: it must name exactly the probes that include up or
# across layers.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/brellow-layers-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$repo/CMakeLists.txt" "$work/"
cp -r "$repo/src" "$repo/app" "$work/"
mkdir -p "$work/tests"

if ! out="$("$repo/scripts/check-layers.py" "$work" 2>&1)"; then
  echo "FAIL: the unchanged sources should pass, got: $out"
  exit 1
fi

expected=()
n=0
# probe pass|fail FOLDER LINE: a new header in FOLDER whose second line is LINE.
probe() {
  n=$((n + 1))
  local file="$2/layer_probe_$n.h"
  mkdir -p "$work/$2"
  printf '#pragma once\n%s\n' "$3" >"$work/$file"
  if [ "$1" = fail ]; then expected+=("$file:2"); fi
}

probe pass src/platform '#include <string>'
probe pass src/core '#include "platform/uuid.h"'
probe pass src/exchange '#include "editing/entry_editor.h"'
probe pass src/screens '#include "sync/cloud_kit_manager.h"'
probe pass app '#include "records/records.h"'
probe pass app '#include "assembly/app_assembly.h"'
probe fail app '#include "screens/web_app.h"'
probe fail app '#include "server/web_server.h"'
probe pass src/core '#include "../records/records.h"'
probe pass tests '#include "assembly/app_assembly.h"'
probe fail src/platform '#include "records/records.h"'
probe fail src/records '#include "core/money.h"'
probe fail src/currencies '#include "editing/entry_editor.h"'
probe fail src/editing '#include "exchange/csv_format.h"'
probe fail src/sync '#include <assembly/app_assembly.h>'
probe fail src/core '  #  include "../assembly/app_assembly.h"'
probe fail src/screens '#include "../../app/commands.h"'

rc=0
out="$("$repo/scripts/check-layers.py" "$work" 2>&1)" || rc=$?
reported="$(grep -oE '^[^ :]+:[0-9]+' <<<"$out" | sort || true)"
wanted="$(printf '%s\n' "${expected[@]}" | sort)"
if [ "$rc" -eq 0 ] || [ "$reported" != "$wanted" ]; then
  echo "FAIL: expected a failure naming exactly:"
  echo "$wanted"
  echo "got (exit $rc):"
  echo "$out"
  exit 1
fi
echo "check_layers_test: the clean sources pass and exactly the ${#expected[@]} bad includes are named"
