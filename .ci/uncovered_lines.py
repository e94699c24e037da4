#!/usr/bin/env python3
"""Prints file:line for each line under SOURCE_DIR that no instantiation
of its code ran.  Usage: uncovered_lines.py BINARY PROFDATA SOURCE_DIR

llvm-cov's merged view gives a template one count a line, and for a line in
an `if constexpr` branch it shows 0 when the instantiations that discard
that branch are merged in, however often the others ran it.  So a line the
merged view shows as 0 counts as run when an instantiation ran it, unless
that instantiation discarded it: another instantiation of the same
function has a code region over the line that this one lacks, and none of
this one's own regions starts or ends on the line.
"""

import json
import re
import subprocess
import sys


def llvm_cov(*args):
    return subprocess.run(["llvm-cov", *args], check=True, capture_output=True, text=True).stdout


def line_counts(show):
    """{file: {line: count}} of the merged view, and
    {file: {function: {line: count}}} of each instantiation's view."""
    merged, instances = {}, {}
    file = function = None
    line = re.compile(r"^ *(\d+)\| *([0-9.]+[kMG]?)\|")
    for text in show.splitlines():
        if text.startswith("/") and text.endswith(":"):
            file, function = text[:-1], None
            merged[file], instances[file] = {}, {}
        elif text.startswith("  | ") and text.endswith(":") and "|" not in text[4:]:
            function = text[4:-1]
            instances[file][function] = {}
        elif text.startswith("  |"):
            match = line.match(text[3:])
            if match and function is not None:
                instances[file][function][int(match[1])] = match[2]
        else:
            match = line.match(text)
            if match:
                merged[file][int(match[1])] = match[2]
    return merged, instances


def code_regions(export):
    """{(file, function): set of code region spans}, and the group of
    instantiations each function belongs to (keyed by its body's span)."""
    regions, group_of = {}, {}
    for function in json.loads(export)["data"][0]["functions"]:
        name, files = function["name"], function["filenames"]
        body = function["regions"][0]
        group_of[name] = (files[body[5]], tuple(body[:4]))
        for region in function["regions"]:
            if region[7] == 0:  # a code region, not a gap, skipped or branch one
                regions.setdefault((files[region[5]], name), set()).add(tuple(region[:4]))
    return regions, group_of


def contains(outer, inner):
    return outer[:2] <= inner[:2] and outer[2:] >= inner[2:]


def discarded(line, file, function, regions, group_of):
    own = regions.get((file, function), set())
    others = set()
    for (region_file, name), spans in regions.items():
        if region_file == file and name != function and group_of[name] == group_of[function]:
            others |= spans
    for missing in others - own:
        if missing[0] <= line <= missing[2] and not any(
                line in (span[0], span[2]) and not contains(span, missing) for span in own):
            return True
    return False


def main():
    binary, profdata, source_dir = sys.argv[1:]
    common = [binary, f"-instr-profile={profdata}"]
    merged, instances = line_counts(
        llvm_cov("show", *common, "-show-instantiations=true", source_dir))
    regions, group_of = code_regions(llvm_cov("export", *common, source_dir))
    for file in sorted(merged):
        for line, count in sorted(merged[file].items()):
            if count != "0":
                continue
            ran = any(counts.get(line, "0") != "0"
                      and not discarded(line, file, function, regions, group_of)
                      for function, counts in instances[file].items())
            if not ran:
                print(f"{file[len(source_dir.rstrip('/')) + 1:]}:{line}")


if __name__ == "__main__":
    main()
