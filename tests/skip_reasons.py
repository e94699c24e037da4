#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints each test that CTest skipped, with the reason the test gave.

CTest's summary names a skipped test but not why; its JUnit file keeps each
test's output.  The reason is GoogleTest's message after "Skipped", or the
last line a script printed before it exited with its skip status.
Usage: skip_reasons.py JUNIT.xml"""
import sys
import xml.etree.ElementTree as ElementTree


def reason_in(output):
    lines = [line.strip() for line in output.splitlines()]
    for index, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = [text for text in lines[index + 1:] if text and not text.startswith("[")]
            return " ".join(message) or "no reason given"
    printed = [line for line in lines if line]
    return printed[-1] if printed else "no reason given"


def skipped_tests(junit):
    """(name, reason) for each skipped test of a CTest JUnit document."""
    for case in junit.iter("testcase"):
        if case.find("skipped") is None:
            continue
        output = case.findtext("system-out") or ""
        yield case.get("name"), reason_in(output)


def main():
    found = list(skipped_tests(ElementTree.parse(sys.argv[1])))
    if found:
        print(f"\n{len(found)} tests skipped, each with its reason:")
        for name, reason in found:
            print(f"  {name}: {reason}")


if __name__ == "__main__":
    main()
