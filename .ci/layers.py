#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the CMake targets link as docs/ARCHITECTURE.md says the
layers depend: no target links one of a layer above its own, nor one of
another layer at its own level (the two views never know each other).

usage: layers.py BUILD_DIR

The layers are read from the document's table, each row
  | layer | level | `target`, `target` ... | what it is |
and the links from `cmake --graphviz` of the build tree.  A target the
table names that the build does not have is an error too, so that the
table cannot drift from the build."""

import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCUMENT = ROOT / "docs" / "ARCHITECTURE.md"


def layers():
    """target -> (layer, level), from the document's table."""
    found = {}
    for line in DOCUMENT.read_text().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[1].isdigit():
            continue
        for target in re.findall(r"`([^`]+)`", cells[2]):
            found[target] = (cells[0], int(cells[1]))
    return found


def links(build_dir):
    """(from, to) target names of every link in the build tree."""
    with tempfile.TemporaryDirectory() as scratch:
        dot = pathlib.Path(scratch) / "targets.dot"
        subprocess.run(["cmake", "--graphviz=%s" % dot, str(build_dir)], check=True,
                       stdout=subprocess.DEVNULL)
        text = dot.read_text()
    names = {node: label.split("\\n")[0]
             for node, label in re.findall(r'"(node\d+)" \[ label = "([^"]*)"', text)}
    edges = re.findall(r'"(node\d+)" -> "(node\d+)"', text)
    return names, [(names[a], names[b]) for a, b in edges if a in names and b in names]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    table = layers()
    if not table:
        sys.exit("no layer table in %s" % DOCUMENT)
    names, edges = links(sys.argv[1])
    faults = ["%s names %s, which the build does not have" % (DOCUMENT.name, target)
              for target in sorted(set(table) - set(names.values()))]
    for source, target in edges:
        if source not in table or target not in table:
            continue
        (from_layer, from_level), (to_layer, to_level) = table[source], table[target]
        if to_level > from_level or (to_level == from_level and to_layer != from_layer):
            faults.append("%s (%s) links %s (%s)" % (source, from_layer, target, to_layer))
    for fault in faults:
        print("layers: " + fault, file=sys.stderr)
    if faults:
        sys.exit(1)
    checked = sum(1 for s, t in edges if s in table and t in table)
    print("layers: %d links between %d targets run one way" % (checked, len(table)))


if __name__ == "__main__":
    main()
