#!/usr/bin/env python3
"""Reads icupkg's list of data items on stdin; prints those that no pattern of the keep file
(argument) matches, which is the list icupkg -r removes.

Usage: icupkg -l icudt72l.dat | scripts/wasm-icu-cut.py cmake/wasm-icu-data.txt
"""
import fnmatch
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    keep = [line.strip() for line in f if line.strip() and not line.startswith("#")]
for item in sys.stdin:
    item = item.strip()
    # "*.res" keeps the locales themselves, not the files of the trees below them.
    if item and not any(fnmatch.fnmatchcase(item, k) and ("/" in k or "/" not in item) for k in keep):
        print(item)
