#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints each test that CTest skipped in its last run, with the reason the
test gave: GoogleTest's message after "Skipped", or the last line a script
printed before it exited with its skip status.  CTest's own summary names
skipped tests but not why.  Usage: skip_reasons.py LastTest.log"""
import re
import sys


def skipped_tests(log):
    """(name, reason) for each skipped test of a LastTest.log."""
    # Each test's block: 'N/M Test: NAME', its output between the dashed line
    # after 'Output:' and '<end of output>', then a line with its result.
    block = re.compile(
        r"^\d+/\d+ Test: (?P<name>.+?)\n.*?^Output:\n-+\n(?P<output>.*?)<end of output>\n"
        r"(?P<after>.*?)^-{10,}\n(?P<result>[^\n]*)",
        re.M | re.S)
    for match in block.finditer(log):
        if "Skipped" not in match.group("result"):
            continue
        yield match.group("name"), reason_in(match.group("output"))


def reason_in(output):
    lines = [line.strip() for line in output.splitlines()]
    # GoogleTest: 'file:line: Skipped' then the streamed message.
    for index, line in enumerate(lines):
        if line.endswith(": Skipped"):
            reason = " ".join(text for text in lines[index + 1:] if text and not text.startswith("["))
            return reason or "no reason given"
    printed = [line for line in lines if line]
    return printed[-1] if printed else "no reason given"


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as log_file:
        found = list(skipped_tests(log_file.read()))
    if found:
        print(f"\n{len(found)} tests skipped, each with its reason:")
        for name, reason in found:
            print(f"  {name}: {reason}")


if __name__ == "__main__":
    main()
