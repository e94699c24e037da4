#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints each test that CTest skipped, with the reason the test gave.

CTest's summary names a skipped test but not why; its JUnit file keeps each
test's output.  The reason is GoogleTest's message after "Skipped", or the
last line a script printed before it exited with its skip status.
A CTest test that runs several GoogleTest tests in one process, as a shard
of the valgrind tree does, passes when one of them skips: each of those is
named too, from its own lines in the output.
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


def skipped_within(output):
    """(name, reason) for each GoogleTest test that skipped in OUTPUT: its
    "FILE:LINE: Skipped" line, the reason, then "[  SKIPPED ] NAME (N ms)"."""
    reason = None
    for line in (line.strip() for line in output.splitlines()):
        if line.endswith(": Skipped"):
            reason = []
        elif reason is not None and line.startswith("[  SKIPPED ] "):
            yield line[len("[  SKIPPED ] "):].split(" (")[0], " ".join(reason) or "no reason given"
            reason = None
        elif reason is not None and line and not line.startswith("["):
            reason.append(line)


def skipped_tests(junit):
    """(name, reason) for each skipped test of a CTest JUnit document."""
    for case in junit.iter("testcase"):
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None:
            yield case.get("name"), reason_in(output)
        else:
            for name, reason in skipped_within(output):
                yield f"{case.get('name')}: {name}", reason


def main():
    found = list(skipped_tests(ElementTree.parse(sys.argv[1])))
    if found:
        print(f"\n{len(found)} tests skipped, each with its reason:")
        for name, reason in found:
            print(f"  {name}: {reason}")


if __name__ == "__main__":
    main()
