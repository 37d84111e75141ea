#!/usr/bin/env python3
"""Fails when a source under src/ or app/ includes a header of a layer it does not link.

The allowed edges come from CMakeLists.txt (the brellow_layer calls and the libraries the
`brellow` executable links), followed transitively, so that this check and the build agree.
tests/ and bench/ may include anything.

Usage: scripts/check-layers.py [ROOT]   (ROOT defaults to the repository)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LAYER_CALL = re.compile(r"^\s*brellow_layer\s*\(([^)]*)\)", re.M)
APP_LINK = re.compile(r"^\s*target_link_libraries\s*\(\s*brellow\s+([^)]*)\)", re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".in")
# The command line stands on the assembly; only the command that runs the web server reaches the
# layers of the web (the program links them for it).
SERVE_ONLY = {"screens", "server"}
SERVE_FILES = {os.path.join("app", "serve_command.cpp")}


def read_edges(cmake_text):
    """Layer -> the layers it links directly; "app" is the brellow executable."""
    edges = {}
    for call in LAYER_CALL.finditer(cmake_text):
        words = call.group(1).split()
        edges[words[0]] = {w[len("brellow_"):] for w in words[1:] if w.startswith("brellow_")}
    for call in APP_LINK.finditer(cmake_text):
        edges.setdefault("app", set()).update(w[len("brellow_"):] for w in call.group(1).split()
                                              if w.startswith("brellow_"))
    unknown = {d for deps in edges.values() for d in deps} - set(edges)
    if unknown:
        sys.exit(f"check-layers: CMakeLists.txt links unknown layers: {', '.join(sorted(unknown))}")
    return edges


def reachable(edges):
    """Every layer's own name plus all it links, directly or through others."""
    closure = {}
    for start in edges:
        seen, todo = {start}, [start]
        while todo:
            for dep in edges[todo.pop()]:
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        closure[start] = seen
    return closure


def layer_of(path, root):
    """The layer a file belongs to, by its folder: src/LAYER/... or app/..."""
    rel = os.path.relpath(path, root).split(os.sep)
    if rel[0] == "app":
        return "app"
    if rel[0] == "src" and len(rel) > 2:
        return rel[1]
    return None


def included_layer(include, quoted, including_file, root, layers):
    """The layer an include points at, or None for a header outside the layers."""
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(including_file), include))
        if os.path.exists(beside):
            return layer_of(beside, root)
    first = include.split("/")[0]
    return first if first in layers and first != "app" else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        edges = read_edges(f.read())
    if not edges:
        sys.exit("check-layers: no brellow_layer calls found in CMakeLists.txt")
    allowed = reachable(edges)

    problems = []
    for top in ("src", "app"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                layer = layer_of(path, root)
                if layer is None:
                    continue
                if layer not in allowed:
                    problems.append(f"{os.path.relpath(path, root)}: folder {layer} is not a layer in CMakeLists.txt")
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = included_layer(m.group(2), m.group(1) == '"', path, root, allowed)
                        if target is not None and target not in allowed[layer]:
                            problems.append(f"{os.path.relpath(path, root)}:{number}: {layer} includes "
                                            f"{m.group(2)} of {target}, which it does not link")
                        elif (layer == "app" and target in SERVE_ONLY
                              and os.path.relpath(path, root) not in SERVE_FILES):
                            problems.append(f"{os.path.relpath(path, root)}:{number}: app includes "
                                            f"{m.group(2)} of {target}, which only serve may")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layering", file=sys.stderr)
        return 1
    print("check-layers: every include stays within the linked layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
