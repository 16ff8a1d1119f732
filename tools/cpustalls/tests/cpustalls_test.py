#!/usr/bin/env python3
"""hvcpustalls as stream_timeline.py reads it: only the first late ticks are kept, with the span
ending before those left out."""

import os
import re
import subprocess
import sys
import unittest

SOURCE = os.environ.get("HV_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
BIN = os.environ.get("HV_BIN_DIR", os.path.join(SOURCE, "build", "bin"))
sys.path.insert(0, os.path.join(SOURCE, "tools", "tests"))

from clean_environment import clean_environment  # noqa: E402

PROGRAM = os.path.join(BIN, "hvcpustalls")
# How long the program may take beyond its seconds: the bound only has to outlast a loaded machine.
EVENT_WAIT = 120
# As many late ticks as the program keeps.
MOST_LATE_TICKS = 10000
SPAN = re.compile(r"(?m)^# probed from ([0-9.]+) to ([0-9.]+) \(wall-clock s\)$")


class BoundedOutput(unittest.TestCase):
    def test_only_the_first_late_ticks_are_kept_and_the_span_ends_before_those_left_out(self):
        # A threshold of 0 makes nearly every tick late: 12 s of them are more than it keeps.
        result = subprocess.run([PROGRAM, "--seconds", "12", "--threshold-us", "0"], capture_output=True,
                                text=True, timeout=EVENT_WAIT, env=clean_environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        ticks = [line for line in lines if not line.startswith(("#", "summary:"))]
        self.assertEqual(len(ticks), MOST_LATE_TICKS)
        left_out = [line for line in lines if line.startswith("# late ticks: ")]
        self.assertEqual(len(left_out), 1, lines[:5])
        self.assertRegex(left_out[0], rf"^# late ticks: only the first {MOST_LATE_TICKS} are kept; the span above "
                                      r"ends before the next, and the \d+ ticks probed after it \([1-9]\d* of them "
                                      r"late\) are left out$")
        first, last = map(float, SPAN.search(result.stdout).groups())
        self.assertLessEqual(float(ticks[-1].split()[0]), last)
        # The summary counts what the span holds: a tick a millisecond.
        summary = re.search(r"(?m)^summary: (\d+) ticks on \d+ processors, (\d+) with some processor", result.stdout)
        self.assertEqual(int(summary.group(1)), round((last - first) * 1000) + 1)
        self.assertEqual(int(summary.group(2)), MOST_LATE_TICKS)


if __name__ == "__main__":
    unittest.main()
