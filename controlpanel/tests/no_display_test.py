#!/usr/bin/env python3
"""hvvelmocpl started where no display can be opened (DISPLAY unset or naming no server, with or
without --help) says so in one line on standard error and ends with a non-zero status, also while
another instance holds the single-instance key: it ends before it takes or asks for the key. The
null display stays usable when named (HV_DISPLAY=null)."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ.get("HV_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BIN = os.environ.get("HV_BIN_DIR", os.path.join(SOURCE, "build", "bin"))
PANEL = os.path.join(BIN, "hvvelmocpl")
# Generous: a start that is going to end does so in well under a second.
EXIT_BOUND = 30


def display_without_server():
    """A display name no X server answers on this machine."""
    for number in range(917, 2000):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise unittest.SkipTest("no free display number")


class WithoutDisplay(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory(prefix="hvnodisplay-")
        self.env = {k: v for k, v in os.environ.items() if k not in ("HV_DISPLAY", "DISPLAY")}
        self.env["HV_ROOT"] = self.root.name

    def tearDown(self):
        self.root.cleanup()

    def start_without_display(self, display, arguments):
        env = dict(self.env)
        if display is not None:
            env["DISPLAY"] = display
        return subprocess.run([PANEL, *arguments], env=env, capture_output=True, text=True, timeout=EXIT_BOUND)

    def check_refused(self, result, reason):
        self.assertNotEqual(result.returncode, 0, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("hvvelmocpl", lines[0])
        self.assertIn(reason, lines[0])
        self.assertEqual(result.stdout, "")

    def cases(self):
        absent = display_without_server()
        return [
            (None, [], "DISPLAY is not set"),
            ("", [], "DISPLAY is not set"),
            (absent, [], 'cannot open display "%s"' % absent),
            (absent, ["-tab=channels"], 'cannot open display "%s"' % absent),
        ]

    def test_help_needs_no_display(self):
        # The usage is the answer to --help on any machine: it ends at once, shows nothing and
        # takes no single-instance key.
        result = self.start_without_display(None, ["--help"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("hvvelmocpl", result.stdout)

    def test_a_start_without_a_display_says_so_and_ends(self):
        for display, arguments, reason in self.cases():
            with self.subTest(display=display, arguments=arguments):
                self.check_refused(self.start_without_display(display, arguments), reason)
        # Nothing of it is left in the machine's window index.
        windows = os.path.join(self.root.name, "run", "windows")
        self.assertEqual(os.listdir(windows) if os.path.isdir(windows) else [], [])

    def test_it_ends_before_the_single_instance_key(self):
        # A first instance on the named null display holds the key; a start without a display
        # must not hand its command line over and end as if it had been shown.
        first = subprocess.Popen([PANEL], env=dict(self.env, HV_DISPLAY="null"), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            index = os.path.join(self.root.name, "run", "windows", "%d.sock" % first.pid)
            deadline = time.monotonic() + EXIT_BOUND
            while not os.path.exists(index) and first.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(os.path.exists(index), "the first instance did not show up")
            self.assertIsNone(first.poll(), "the named null display runs the program")
            for display, arguments, reason in self.cases():
                with self.subTest(display=display, arguments=arguments):
                    self.check_refused(self.start_without_display(display, arguments), reason)
            self.assertIsNone(first.poll())
        finally:
            first.send_signal(signal.SIGTERM)
            first.wait(EXIT_BOUND)


if __name__ == "__main__":
    unittest.main()
