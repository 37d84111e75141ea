#!/usr/bin/env bash
# Runs scripts/check-layers.py on a copy of the sources with one added include at a time, so that
# the check cannot pass silently: includes up or across layers must fail, allowed ones must pass.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/brellow-layers-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$repo/CMakeLists.txt" "$work/"
cp -r "$repo/src" "$repo/app" "$work/"
mkdir -p "$work/tests"

failures=0
# expect pass|fail FILE LINE: adds FILE holding LINE, runs the check, removes FILE.
expect() {
  local want="$1" file="$2" line="$3" out rc=0
  mkdir -p "$(dirname "$work/$file")"
  printf '#pragma once\n%s\n' "$line" >"$work/$file"
  out="$("$repo/scripts/check-layers.py" "$work" 2>&1)" || rc=$?
  rm -f "$work/$file"
  if [ "$want" = pass ] && [ "$rc" -ne 0 ]; then
    echo "FAIL: $file with '$line' should pass, got: $out"
    failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ "$rc" -eq 0 ] || ! grep -q "^$file:2: " <<<"$out"; }; then
    echo "FAIL: $file with '$line' should fail naming $file:2, got (exit $rc): $out"
    failures=$((failures + 1))
  fi
}

expect pass src/platform/layer_probe.h '#include <string>'
expect pass src/core/layer_probe.h '#include "platform/uuid.h"'
expect pass src/exchange/layer_probe.h '#include "editing/entry_editor.h"'
expect pass src/screens/layer_probe.h '#include "sync/cloud_kit_manager.h"'
expect pass app/layer_probe.h '#include "records/records.h"'
expect pass src/core/layer_probe.h '#include "../records/records.h"'
expect pass tests/layer_probe.h '#include "screens/app_assembly.h"'
expect fail src/platform/layer_probe.h '#include "records/records.h"'
expect fail src/records/layer_probe.h '#include "core/money.h"'
expect fail src/currencies/layer_probe.h '#include "editing/entry_editor.h"'
expect fail src/editing/layer_probe.h '#include "exchange/csv_format.h"'
expect fail src/sync/layer_probe.h '#include <screens/app_assembly.h>'
expect fail src/core/layer_probe.h '  #  include "../screens/app_assembly.h"'
expect fail src/screens/layer_probe.h '#include "../../app/commands.h"'

if [ "$failures" -ne 0 ]; then
  echo "check_layers_test: $failures case(s) wrong"
  exit 1
fi
echo "check_layers_test: all cases as expected"
