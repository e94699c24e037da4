#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints each test that CTest skipped in its last run, with the reason the
test gave: GoogleTest's message after "Skipped", or the last line a script
printed before it exited with its skip status.  CTest's summary names the
skipped tests but not why; its LastTest.log holds each test's output but
does not mark every skip (CMake 3.25 logs a test that returned its
SKIP_RETURN_CODE as passed), so the names come from the summary and the
reasons from the log.  Usage: skip_reasons.py LastTest.log CTEST-OUTPUT"""
import re
import sys


def skipped_in_summary(output):
    """The names CTest's summary lists as '  N - NAME (Skipped)'."""
    return re.findall(r"^\s*\d+ - (.+) \(Skipped\)$", output, re.M)


def outputs_in_log(log):
    """{name: output} for each test of a LastTest.log."""
    # Each test's block: 'N/M Test: NAME', then its output between the dashed
    # line after 'Output:' and '<end of output>'.
    block = re.compile(
        r"^\d+/\d+ Test: (?P<name>.+?)\n.*?^Output:\n-+\n(?P<output>.*?)<end of output>\n",
        re.M | re.S)
    return {match.group("name"): match.group("output") for match in block.finditer(log)}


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
        outputs = outputs_in_log(log_file.read())
    with open(sys.argv[2], encoding="utf-8", errors="replace") as output_file:
        names = skipped_in_summary(output_file.read())
    if names:
        print(f"\n{len(names)} tests skipped, each with its reason:")
        for name in names:
            print(f"  {name}: {reason_in(outputs[name]) if name in outputs else 'no output logged'}")


if __name__ == "__main__":
    main()
