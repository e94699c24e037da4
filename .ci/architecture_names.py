#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that docs/ARCHITECTURE.md names every tracked source file of the
parts it describes, so that a new file gets its line there.

usage: architecture_names.py

A source file is a tracked .h, .cc, .c, .py, .sh, .rs, .cmake or .html file,
or one that starts with "#!", under src/, include/, snapshot/, job/, term/,
watch/, demo/, examples/, fuzz/, bench/ or tests/ (CMakeLists.txt and the
fuzzers' corpora aside).  It is named when the document holds its path in
backticks, or when one entry of the document (a paragraph, a list item or a
table row) names a directory above it in backticks (`watch/src/`) and, in
backticks too, the file: by its name, its name without the extension, or
its path from that directory with or without the extension.  Prints each
file not named and exits 1 if there is one."""

import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCUMENT = ROOT / "docs" / "ARCHITECTURE.md"
PARTS = ["src", "include", "snapshot", "job", "term", "watch", "demo", "examples", "fuzz",
         "bench", "tests"]
SOURCE_SUFFIXES = {".h", ".cc", ".c", ".py", ".sh", ".rs", ".cmake", ".html"}


def is_source(path):
    if path.name == "CMakeLists.txt" or any(part.endswith("corpus") for part in path.parts):
        return False
    if path.suffix in SOURCE_SUFFIXES:
        return True
    with open(ROOT / path, "rb") as file:
        return file.read(2) == b"#!"


def sources():
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--", *PARTS],
                            capture_output=True, check=True).stdout.decode()
    return sorted(pathlib.PurePosixPath(name) for name in listed.split("\0")
                  if name and is_source(pathlib.PurePosixPath(name)))


def entries(text):
    """The document's entries: each table row, each list item with its
    continuation lines, each other paragraph."""
    found = []
    current = []
    for line in text.splitlines():
        stripped = line.strip()
        starts = stripped.startswith(("- ", "* ", "|")) or re.match(r"\d+\. ", stripped)
        if not stripped or starts or stripped.startswith("#"):
            if current:
                found.append(" ".join(current))
            current = [stripped] if stripped else []
            if stripped.startswith(("|", "#")):
                found.append(stripped)
                current = []
        else:
            current.append(stripped)
    if current:
        found.append(" ".join(current))
    return found


def quoted(entry):
    """Every backticked token of entry, and each word inside one."""
    tokens = set()
    for code in re.findall(r"`([^`]+)`", entry):
        tokens.add(code)
        tokens.update(re.split(r"[\s\"<>(),;:]+", code))
    tokens.discard("")
    return tokens


def main():
    text = DOCUMENT.read_text()
    everywhere = set()
    covered = []  # (directories, names) of each entry
    for entry in entries(text):
        tokens = quoted(entry)
        everywhere |= tokens
        directories = [token for token in tokens if token.endswith("/")]
        if directories:
            covered.append((directories, tokens))
    missing = []
    for path in sources():
        whole = str(path)
        if whole in everywhere:
            continue
        named = False
        for directories, tokens in covered:
            for directory in directories:
                if not whole.startswith(directory):
                    continue
                relative = pathlib.PurePosixPath(whole[len(directory):])
                names = {path.name, path.stem, str(relative), str(relative.with_suffix(""))}
                if names & tokens:
                    named = True
                    break
            if named:
                break
        if not named:
            missing.append(whole)
    for whole in missing:
        print(f"docs/ARCHITECTURE.md names no {whole}")
    print(f"architecture: {len(missing)} source files not named in docs/ARCHITECTURE.md")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
