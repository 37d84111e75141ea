#!/usr/bin/env python3
"""Splits ICU's cut data package into what every language shares and one pack per language.

The shared package keeps its name (icudt72l.dat), so ICU opens it as usual; each pack
(packs/LANG.pack) holds the items of one language's locales in every tree (LANG.res, LANG_*.res,
curr/LANG*.res, ...), which the module writes as loose files into ICU's data folder, where ICU looks
before the package. A pack also names the languages it falls back to beyond its own (hi_Latn's
parent is en_IN), read from the items' %%Parent and %%ALIAS with derb.

Pack format: b"BRLP", the entry count (u32 little-endian), then per entry the name's length (u16),
the name (UTF-8, the item's path such as "curr/de.res"), the data's length (u32) and the data. The
first entry, "=needs", is the comma-separated list of the other languages.

Usage: scripts/wasm-icu-split.py CUT.dat OUT_DIR
"""
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile

LOCALE = re.compile(r"^([a-z]{2,3})(_[A-Za-z0-9]+)*\.res$")


def language_of(item):
    base = item.rsplit("/", 1)[-1]
    m = LOCALE.match(base)
    return m.group(1) if m and base not in ("root.res", "pool.res") and not base.startswith("res_") else None


def strings_in(data):
    """The locale ids among the UTF-16 strings of a resource file."""
    text = data[len(data) % 2:].decode("utf-16-le", errors="ignore")
    return [m for m in re.findall(r"[a-z]{2,3}(?:_[A-Za-z0-9]+)*", text) if m != "ALIAS"]


def references(folder, item):
    """The locales an item names as its parent or alias."""
    with open(os.path.join(folder, item), "rb") as f:
        data = f.read()
    tree, _, base = item.rpartition("/")
    try:
        out = subprocess.run(["derb", "-A", "-c", "-s", os.path.join(folder, tree), base[: -len(".res")]],
                             capture_output=True, text=True, timeout=5).stdout
    except subprocess.TimeoutExpired:
        # derb follows an alias and may not come back: an alias file holds one string, the
        # locale it stands for.
        return strings_in(data)
    # With aliases suppressed, derb prints nothing for an alias file.
    return re.findall(r'%%Parent\s*\{\s*"([^"]+)"', out) if out.strip() else strings_in(data)


def main():
    package, out_dir = sys.argv[1], sys.argv[2]
    items = subprocess.run(["icupkg", "--ignore-deps", "-l", package], capture_output=True, text=True).stdout.split()
    by_language = {}
    for item in items:
        lang = language_of(item)
        if lang:
            by_language.setdefault(lang, []).append(item)
    os.makedirs(os.path.join(out_dir, "packs"), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        all_items = [i for group in by_language.values() for i in group]
        listed = os.path.join(tmp, "languages.txt")
        with open(listed, "w") as f:
            f.write("\n".join(i for group in by_language.values() for i in group) + "\n")
        files = os.path.join(tmp, "files")
        for tree in {i.rpartition("/")[0] for i in items}:
            os.makedirs(os.path.join(files, tree), exist_ok=True)
        subprocess.run(["icupkg", "--ignore-deps", "-x", listed, "-d", files, package], check=True,
                       stderr=subprocess.DEVNULL)
        # derb reads an item together with the pool of its tree.
        pools = os.path.join(tmp, "pools.txt")
        with open(pools, "w") as f:
            f.write("\n".join(i for i in items if i.endswith("pool.res")) + "\n")
        subprocess.run(["icupkg", "--ignore-deps", "-x", pools, "-d", files, package], check=True,
                       stderr=subprocess.DEVNULL)
        # derb starts once for each item: side by side.
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            refs = dict(zip(all_items, pool.map(lambda i: references(files, i), all_items)))
        for lang, group in sorted(by_language.items()):
            needs = set()
            for item in group:
                for ref in refs[item]:
                    other = ref.split("_")[0]
                    if other != lang and other != "root" and other in by_language:
                        needs.add(other)
            entries = [("=needs", ",".join(sorted(needs)).encode())]
            for item in group:
                with open(os.path.join(files, item), "rb") as f:
                    entries.append((item, f.read()))
            with open(os.path.join(out_dir, "packs", lang + ".pack"), "wb") as f:
                f.write(b"BRLP" + struct.pack("<I", len(entries)))
                for name, data in entries:
                    encoded = name.encode()
                    f.write(struct.pack("<H", len(encoded)) + encoded + struct.pack("<I", len(data)) + data)
        subprocess.run(["icupkg", "--ignore-deps", "-r", listed, package, os.path.join(out_dir, os.path.basename(package))],
                       check=True, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
