#!/usr/bin/env python3
"""hvcpustalls as stream_timeline.py reads it: a processor whose probe another program moved away
is left out of the processors probed, and only the first late ticks are kept, with the span
ending before those left out."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("HV_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
BIN = os.environ.get("HV_BIN_DIR", os.path.join(SOURCE, "build", "bin"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tools", "tests"))

from clean_environment import clean_environment  # noqa: E402
from stream_timeline import read_probes  # noqa: E402

PROGRAM = os.path.join(BIN, "hvcpustalls")
# How long a test waits for the program to get where it waits for: the wait ends with the event,
# so the bound only has to outlast a loaded machine.
EVENT_WAIT = 120
# As many late ticks as the program keeps.
MOST_LATE_TICKS = 10000
SPAN = re.compile(r"(?m)^# probed from ([0-9.]+) to ([0-9.]+) \(wall-clock s\)$")


def wait_for(what, find):
    until = time.monotonic() + EVENT_WAIT
    while (found := find()) is None:
        if time.monotonic() >= until:
            raise AssertionError(f"no {what} after {EVENT_WAIT} s")
        time.sleep(0.01)
    return found


def pinned_thread(pid, cpu):
    """The thread of `pid` allowed on `cpu` alone (a probe that has pinned itself), or None."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                if f"Cpus_allowed_list:\t{cpu}\n" in f.read():
                    return int(tid)
        except FileNotFoundError:
            pass
    return None


def times_run(pid, tid):
    """How many times the thread has been put on a processor (its schedstat's third field)."""
    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
        return int(f.read().split()[2])


class Placement(unittest.TestCase):
    def test_a_probe_moved_off_its_processor_leaves_that_processor_unprobed(self):
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) < 2:
            self.skipTest("one processor: nowhere to move a probe to")
        moved, to = cpus[-1], cpus[0]
        stalls = subprocess.Popen([PROGRAM, "--until-stopped"], stdout=subprocess.PIPE, text=True,
                                  env=clean_environment())
        try:
            tid = wait_for(f"probe pinned to cpu{moved}", lambda: pinned_thread(stalls.pid, moved))
            os.sched_setaffinity(tid, {to})
            # Once it has been put on a processor twice more, it has woken on its new one.
            ran = times_run(stalls.pid, tid)
            wait_for("run of the moved probe", lambda: True if times_run(stalls.pid, tid) >= ran + 2 else None)
        finally:
            stalls.send_signal(signal.SIGTERM)
            output = stalls.communicate(timeout=EVENT_WAIT)[0]
        self.assertEqual(stalls.returncode, 0)
        self.assertRegex(output,
                         rf"(?m)^# cpu{moved} not probed: its probe woke on cpu{to} at [0-9.]+ \(wall-clock s\)$")
        self.assertRegex(output, rf"(?m)^summary: \d+ ticks on {len(cpus) - 1} processors, ")

        with tempfile.TemporaryDirectory(prefix="hvcpustalls-") as folder:
            path = os.path.join(folder, "cpus")
            with open(path, "w") as f:
                f.write(output)
            skipped = {}
            probes, unused = read_probes(path, skipped)
        self.assertIsNotNone(probes, unused)
        self.assertEqual(skipped, {}, "every line of the output is read")
        self.assertEqual(probes.processors, [cpu for cpu in cpus if cpu != moved])
        self.assertEqual(probes.holes, [], "every tick's line matches the header")
        first, last = probes.span
        self.assertFalse(probes.covers(moved, first, last))
        self.assertTrue(probes.covers(to, first, last))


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
