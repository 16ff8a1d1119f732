#!/usr/bin/env python3
"""The programs' command lines as a new user meets them: --help answers on standard output with
status 0, a bad option is named, hvhost says what it runs and answers `ctl help`, asiohost without
a driver host says how to start one, and `./velmo run` ends with a verdict and an exit status
that follow the stream's outcome (checked with stand-in programs, so the stream's timing does not
decide the test)."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import wave

from clean_environment import clean_environment

SOURCE = os.environ.get("HV_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BIN = os.environ.get("HV_BIN_DIR", os.path.join(SOURCE, "build", "bin"))


# How long a test waits for a program to do what it waits for: the wait ends with the event, so
# the bound only has to outlast a loaded machine.
EVENT_WAIT = 120
# How long --help may take: it answers at once, so only a program that ignores it runs this long.
HELP_WAIT = 30


def run(arguments, env=None, timeout=EVENT_WAIT):
    """Runs a program with the environment given, else with the caller's but none of its HV_ settings."""
    return subprocess.run(arguments, capture_output=True, text=True, timeout=timeout,
                          env=env if env is not None else clean_environment())


class MachineRoot(unittest.TestCase):
    """Each test on a machine root of its own."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="hvcommands-")
        # The system's settings are the test's own: its root, and no screen whatever the caller's.
        self.env = dict(clean_environment(), HV_ROOT=self.dir.name, HV_DISPLAY="null")

    def tearDown(self):
        self.dir.cleanup()

    def program(self, name, *arguments, timeout=EVENT_WAIT):
        return run([os.path.join(BIN, name), *arguments], env=self.env, timeout=timeout)

    def start_host(self):
        """hvhost with one Velmo, its log open; returns both once the device works (or the host ended)."""
        log = open(os.path.join(self.dir.name, "host.log"), "w+")
        host = subprocess.Popen([os.path.join(BIN, "hvhost"), "--bus", "usb", "1"], env=self.env,
                                stdout=log, stderr=log, text=True)
        until = time.monotonic() + EVENT_WAIT
        while True:
            listing = self.program("hvhost", "ctl", "list")
            if " working " in listing.stdout or host.poll() is not None or time.monotonic() >= until:
                break
            time.sleep(0.1)
        return host, log, listing

    def loop_back_and_register(self, listing):
        """The started host's device looped back and the ASIO driver registered, for asiohost to stream."""
        self.assertIn(" working ", listing.stdout)
        self.assertEqual(self.program("hvhost", "ctl", "velmo", "1", "loopback", "on", "0").returncode, 0)
        self.assertEqual(self.program("hvregsvr32", "/s", os.path.join(BIN, "hvvelmoasio64.so")).returncode, 0)


# What build/bin holds for the user: each answers --help; the programs only the tests run sit in
# build/testbin.
USER_PROGRAMS = ("hvhost", "asiohost", "hvregsvr32", "hvvelmoset", "hvvelmocpl", "hvdpclatency", "hvringstream",
                 "hvcpustalls")
CLIENT_RATES = "44100, 48000, 88200 or 96000"


# The host's own ctl commands: `ctl help` gives each a few words on what it does.
CTL_COMMANDS = ("list", "plug [bus arguments]", "unplug <n>", "suspend <n>", "resume <n>", "pool", "timeline start",
                "timeline write <file>", "help")


def assert_each_ctl_command_is_explained(test, text):
    for command in CTL_COMMANDS:
        test.assertRegex(text, rf"(?m)^  {re.escape(command)} +\w+ \w+", command)


class HelpAndBadOptions(MachineRoot):
    def test_help_goes_to_standard_output_with_status_0(self):
        cases = [[os.path.join(BIN, p), "--help"] for p in USER_PROGRAMS]
        cases += [[os.path.join(BIN, "hvhost"), "ctl", "--help"]]
        # Each of hvvelmoset's commands, wherever --help stands among its arguments.
        cases += [[os.path.join(BIN, "hvvelmoset"), *arguments, "--help"]
                  for arguments in (["show"], ["rate"], ["buffer"], ["buffer", "-1"], ["reset-counters"])]
        cases += [[os.path.join(BIN, "hvvelmoset"), "rate", "-h", "96000"]]
        cases += [[os.path.join(SOURCE, "velmo"), "--help"], [os.path.join(SOURCE, "tools", "run-system.sh"), "--help"]]
        for arguments in cases:
            with self.subTest(program=os.path.basename(arguments[0])):
                result = run(arguments, env=self.env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("usage", result.stdout)
                self.assertEqual(result.stderr, "")

    def test_hvvelmoset_usage_gives_the_custom_sizes_each_rate_takes(self):
        helped = self.program("hvvelmoset", "buffer", "--help")
        self.assertIn("custom size of\n          <frames>, 32 to 4096 at 44100 and 48000 Hz, 64 to 4096 at 88200 and "
                      "96000 Hz;", helped.stdout)
        self.assertIn("Frames the\n          device's rate would change are refused, and nothing is set", helped.stdout)

    def test_every_program_in_bin_answers_help(self):
        """Whatever lands in build/bin (the benchmarks' reference programs and the test and
        benchmark runners among it) answers --help on standard output and ends at once."""
        programs = sorted(p for p in os.listdir(BIN)
                          if not p.endswith(".so") and os.path.isfile(os.path.join(BIN, p))
                          and os.access(os.path.join(BIN, p), os.X_OK))
        self.assertIn("hvhost", programs)
        for program in programs:
            with self.subTest(program=program):
                try:
                    result = run([os.path.join(BIN, program), "--help"], env=self.env, timeout=HELP_WAIT)
                except subprocess.TimeoutExpired:
                    self.fail(f"{program} --help still ran after {HELP_WAIT} s")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotEqual(result.stdout, "")
                self.assertEqual(result.stderr, "")

    def test_the_benchmarks_reference_programs_refuse_what_they_do_not_take(self):
        cases = [
            (["hvdeadlinesleeper"], "SECONDS is missing"),
            (["hvdeadlinesleeper", "soon"], "SECONDS takes a number above 0 and at most 86400, not 'soon'"),
            (["hvdeadlinesleeper", "0"], "SECONDS takes a number above 0"),
            (["hvdeadlinesleeper", "1e9"], "SECONDS takes a number above 0"),
            (["hvdeadlinesleeper", "1", "2"], "takes one argument, SECONDS, not also '2'"),
            (["idle_tick_reference", "--frob"], "takes no arguments, not '--frob'"),
            (["gtk3_reference_panel", "--frob"], "takes no arguments, not '--frob'"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                if not os.path.exists(os.path.join(BIN, arguments[0])):
                    self.skipTest(f"{arguments[0]} is not built here (benchmarks only, not in sanitizer builds)")
                result = self.program(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("usage", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_a_bad_option_is_named(self):
        cases = [
            (["hvhost", "--frob"], 2, "unknown option --frob"),
            (["hvhost", "--driver"], 2, "--driver needs a value"),
            (["asiohost", "stream", "--frob"], 1, "unknown option --frob"),
            (["asiohost", "stream", "--seconds"], 1, "--seconds needs a value"),
            (["asiohost", "stream", "--buffer", "x"], 1, "--buffer takes"),
            (["asiohost", "dance"], 1, "unknown command dance"),
            (["hvregsvr32", "-x", "a.so"], 1, "unknown option -x"),
            (["hvregsvr32", "a.so", "b.so"], 1, "one library at a time"),
            (["hvdpclatency", "--seconds"], 2, "--seconds takes"),
            (["hvringstream", "--frob"], 1, "unknown option --frob"),
            (["hvringstream", "--interface"], 1, "--interface needs a value"),
            (["hvringstream", "--interface", "1.5"], 1, "--interface takes"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = self.program(*arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("usage", result.stderr)

    def test_a_refusal_says_what_was_wrong_and_what_is_valid(self):
        cases = [
            (["hvhost", "--frob"], 2, "unknown option --frob", "--bus <name>"),
            (["hvhost", "--bus", "firewire"], 2, "firewire", "usb"),
            (["asiohost", "stream", "--rate", "12345"], 1, "--rate takes", CLIENT_RATES),
            (["asiohost", "stream", "--signal", "noise"], 1, "--signal takes", "pattern, sine or silence"),
            (["hvregsvr32", "-x", "a.so"], 1, "unknown option -x", "[/u] [/s] <library>"),
            (["hvvelmoset", "rate", "12345"], 1, "does not run at 12345 Hz", CLIENT_RATES),
            (["hvvelmoset", "buffer", "11", "256", "1"], 1, "no buffer preset 11", "-1 (custom) to 10"),
            (["hvvelmoset", "buffer", "-1", "8", "1"], 1, "no buffer of 8 frames", "32 to 4096"),
            (["hvvelmoset", "buffer", "-1", "256", "5"], 1, "no USB buffer of 5 ms", "1 to 4 ms"),
            (["hvvelmoset", "frob"], 1, "unknown command frob", "rate <Hz> | buffer"),
            (["hvdpclatency", "--seconds", "0"], 2, "--seconds takes", "from 1 to 3600"),
            (["hvringstream", "--interface", "1.5"], 1, "--interface takes", "a number above 0, whole"),
        ]
        for arguments, status, wrong, valid in cases:
            with self.subTest(arguments=arguments):
                result = self.program(*arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(wrong, result.stderr)
                self.assertIn(valid, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_a_library_that_does_not_load_is_said_in_words(self):
        result = self.program("hvregsvr32", "/s", os.path.join(self.dir.name, "missing.so"))
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("failed to load: the file is missing", result.stderr)

    def test_hvvelmoset_without_a_driver_host_says_how_to_start_one(self):
        result = self.program("hvvelmoset", "show")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("hvhost --bus usb 1", result.stderr)

    def test_run_help_says_what_the_run_does_its_defaults_where_it_writes_and_its_exit_statuses(self):
        for arguments in ([os.path.join(SOURCE, "velmo"), "run", "--help"],
                          [os.path.join(SOURCE, "tools", "run-system.sh"), "--help"]):
            with self.subTest(arguments=arguments[1:]):
                helped = run(arguments, env=self.env)
                self.assertEqual(helped.returncode, 0, helped.stderr)
                for words in ("starts a driver host", "registers the ASIO driver", "test pattern",
                              "control panel", "verdict", "(default 5, or 15 where each tab is\n",
                              "--cpu-probes", "the\n                     probes cost the stream",
                              f"the sample rate: {CLIENT_RATES} (default: the device's, 44100)",
                              "build/run", "timeline.txt", "screenshots/", "Exit status: 0", ", 4 it came back damaged",
                              "another\nnon-zero status when the stream did not run"):
                    self.assertIn(words, helped.stdout)

    def test_run_help_anywhere_is_the_help_alone_once_with_nothing_built(self):
        """velmo checks the run's options before it builds: a --help after them answers there, once."""
        with tempfile.TemporaryDirectory(prefix="hvvelmo-") as folder:
            os.makedirs(os.path.join(folder, "tools"))
            shutil.copy(os.path.join(SOURCE, "velmo"), folder)
            for script in ("run-system.sh", "stall-probes.sh"):
                shutil.copy(os.path.join(SOURCE, "tools", script), os.path.join(folder, "tools"))
            # What the set-up and the build would call, recorded instead.
            called = os.path.join(folder, "called")
            fakes = os.path.join(folder, "fakes")
            os.makedirs(fakes)
            for name in ("cmake", "dpkg-query", "apt-get", "sudo"):
                with open(os.path.join(fakes, name), "w") as f:
                    f.write(f'#!/bin/sh\necho "{name} $*" >>{called}\n')
                os.chmod(os.path.join(fakes, name), 0o755)
            env = dict(self.env, PATH=fakes + os.pathsep + self.env.get("PATH", os.defpath))
            for arguments in (["--seconds", "5", "--help"], ["--frob", "-h"], ["--rate", "1", "--help"]):
                with self.subTest(arguments=arguments):
                    helped = run([os.path.join(folder, "velmo"), "run", *arguments], env=env)
                    self.assertEqual(helped.returncode, 0, helped.stderr)
                    self.assertEqual(helped.stdout.count("usage: ./velmo run"), 1, helped.stdout)
                    self.assertEqual(helped.stderr, "")
                    self.assertFalse(os.path.exists(called), "the help built or installed something")

    def test_run_without_a_value_says_which_option_lacks_one(self):
        result = run([os.path.join(SOURCE, "tools", "run-system.sh"), "--seconds"])
        self.assertEqual(result.returncode, 2)
        self.assertIn("--seconds needs a value", result.stderr)

    def test_hvhost_usage_lists_the_buses_and_the_device_commands(self):
        result = self.program("hvhost", "--help")
        for word in ("usb", "test", "velmo", "ctl"):
            self.assertIn(word, result.stdout)

    def test_ctl_help_answers_without_a_host_and_other_commands_say_how_to_start_one(self):
        helped = self.program("hvhost", "ctl", "help")
        self.assertEqual(helped.returncode, 0, helped.stderr)
        self.assertIn("ctl commands", helped.stdout)
        assert_each_ctl_command_is_explained(self, helped.stdout)
        self.assertIn("start one with `hvhost`", helped.stdout)
        listed = self.program("hvhost", "ctl", "list")
        self.assertEqual(listed.returncode, 2)
        self.assertIn("start one with `hvhost`", listed.stderr)


class RunPrograms(unittest.TestCase):
    def test_what_velmo_run_builds_holds_every_program_the_readme_starts(self):
        """`./velmo run` builds only the run_programs target; the README's commands by hand follow it."""
        build = os.path.dirname(os.path.abspath(BIN))
        ninja = shutil.which("ninja")
        if not ninja or not os.path.exists(os.path.join(build, "build.ninja")):
            self.skipTest("not a Ninja build folder")
        query = run([ninja, "-C", build, "-t", "query", "run_programs"])
        self.assertEqual(query.returncode, 0, query.stderr)
        built = set(re.findall(r"(?m)^ +bin/(\S+)$", query.stdout))
        self.assertIn("hvhost", built)
        with open(os.path.join(SOURCE, "README.md")) as f:
            started = set(re.findall(r"build/bin/([\w.]+)", f.read()))
        self.assertIn("hvvelmoset", started)
        self.assertEqual(started - built, set())


class DriverHost(MachineRoot):
    def test_hvhost_says_what_it_runs_and_answers_its_control_commands(self):
        host, log, listing = self.start_host()
        try:
            self.assertIn(" working ", listing.stdout)
            log.seek(0)
            said = log.read()
            self.assertIn("hvvelmousb.so", said)
            self.assertIn("usb bus", said)
            self.assertIn(self.dir.name, said)

            helped = self.program("hvhost", "ctl", "help")
            self.assertEqual(helped.returncode, 0, helped.stderr)
            assert_each_ctl_command_is_explained(self, helped.stdout)
            self.assertIn("velmo", helped.stdout)

            missing = self.program("hvhost", "ctl", "velmo", "9", "state")
            self.assertEqual(missing.returncode, 1)
            self.assertIn("no device 9", missing.stderr)
            state = self.program("hvhost", "ctl", "velmo", "1", "state")
            self.assertEqual(state.returncode, 0, state.stderr)

            # hvringstream streams on the interface it is given and names one that is not there.
            absent = self.program("hvringstream", "--interface", "2")
            self.assertEqual(absent.returncode, 2)
            self.assertIn("no audio interface 2 (1 present)", absent.stderr)
            streamed = self.program("hvringstream", "--seconds", "0.3")
            self.assertIn("interface 1: ", streamed.stdout, streamed.stderr)
            self.assertIn(" periods of 256 frames, ", streamed.stdout)
            self.assertEqual(streamed.returncode, 4, "the device is not in loopback: nothing comes back")

            # asiohost says where the device took another buffer size, and gives the old one back.
            self.assertEqual(self.program("hvregsvr32", "/s", os.path.join(BIN, "hvvelmoasio64.so")).returncode, 0)
            before = self.program("asiohost", "info")
            self.assertIn("preferred 256", before.stdout, before.stderr)
            self.assertIn("ASIOSTInt32LSB", before.stdout)
            streamed = self.program("asiohost", "stream", "--seconds", "0.2", "--buffer", "7")
            self.assertIn("the device adjusted --buffer 7 to 32 samples", streamed.stdout, streamed.stderr)
            after = self.program("asiohost", "info")
            self.assertIn("preferred 256", after.stdout, after.stderr)
        finally:
            host.send_signal(signal.SIGTERM)
            host.wait(timeout=EVENT_WAIT)
            log.close()

    def test_ctl_refusals_point_to_what_is_valid_and_velmo_help_names_the_arguments(self):
        host = self.start_devices("1")
        try:
            unknown = self.program("hvhost", "ctl", "frobnicate")
            self.assertEqual(unknown.returncode, 1)
            self.assertIn("unknown command frobnicate", unknown.stderr)
            self.assertIn("`hvhost ctl help`", unknown.stderr)
            fault = self.program("hvhost", "ctl", "velmo", "1", "fault")
            self.assertEqual(fault.returncode, 1)
            self.assertIn("kinds: stall, no-answer, short-reply, packet-error, late, out-of-order, remove-device",
                          fault.stderr)
            melt = self.program("hvhost", "ctl", "velmo", "1", "fault", "melt")
            self.assertIn("unknown fault melt; kinds: stall", melt.stderr)
            helped = self.program("hvhost", "ctl", "velmo", "1", "help")
            self.assertEqual(helped.returncode, 0, helped.stderr)
            for usage in ("ppm <value -10000..10000>", "loopback on <delay frames", "midi-out <cable 0-15>",
                          "fault <kind> [endpoint=N]", "fault kinds: stall", "count=N count transfers, not packets"):
                self.assertIn(usage, helped.stdout)

            # Frames the device's rate would change are refused, naming what it takes, and nothing is
            # set: a preset takes its own size at the rate, a custom size the rate's range.
            cases = [("44100", "7", "512", "preset 7 is 384 frames at 44100 Hz, not 512; give 384, or preset -1",
                      "384", "buffer: preset 7, 384 frames"),
                     ("96000", "7", "384", "preset 7 is 768 frames at 96000 Hz, not 384; give 768, or preset -1",
                      "768", "buffer: preset 7, 768 frames"),
                     ("96000", "-1", "40", "at 96000 Hz a custom buffer is 64 to 4096 frames, not 40 (the device "
                      "would set 64)", "64", "buffer: custom, 64 frames"),
                     ("88200", "-1", "63", "at 88200 Hz a custom buffer is 64 to 4096 frames, not 63", "4096",
                      "buffer: custom, 4096 frames"),
                     ("48000", "-1", None, None, "40", "buffer: custom, 40 frames")]
            for rate, preset, frames, refusal, taken, shown in cases:
                with self.subTest(rate=rate, preset=preset, frames=frames):
                    self.assertEqual(self.program("hvvelmoset", "rate", rate).returncode, 0)
                    if frames:
                        before = self.program("hvvelmoset", "show").stdout
                        refused = self.program("hvvelmoset", "buffer", preset, frames, "2")
                        self.assertEqual(refused.returncode, 1, refused.stderr)
                        self.assertIn(refusal, refused.stderr)
                        self.assertEqual(self.program("hvvelmoset", "show").stdout, before)
                    self.assertEqual(self.program("hvvelmoset", "buffer", preset, taken, "2").returncode, 0)
                    self.assertIn(shown, self.program("hvvelmoset", "show").stdout)

            # hvvelmoset changes the rate and reads it back.
            self.assertEqual(self.program("hvvelmoset", "rate", "96000").returncode, 0)
            self.assertEqual(self.program("hvvelmoset", "buffer", "-1", "100", "3").returncode, 0)
            shown = self.program("hvvelmoset", "show")
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertIn("rate: 96000 Hz", shown.stdout)
            self.assertIn("buffer: custom, 100 frames", shown.stdout)
            self.assertIn("usb buffer: 3 ms", shown.stdout)
        finally:
            self.stop_host(host)

    def test_the_devices_recording_of_a_stream_has_the_streams_rate_in_its_header(self):
        host = self.start_devices("1")
        try:
            self.loop_back_and_register(self.program("hvhost", "ctl", "list"))
            before = self.program("hvhost", "ctl", "velmo", "1", "state").stdout
            self.assertNotIn("rate=88200 ", before, "the stream changes the device's rate")
            path = os.path.join(self.dir.name, "played.wav")
            self.assertEqual(self.program("hvhost", "ctl", "velmo", "1", "record", path).returncode, 0)
            streamed = self.program("asiohost", "stream", "--seconds", "0.5", "--rate", "88200")
            # A loaded machine may damage the loopback (status 4); the recording is what counts here.
            self.assertIn(streamed.returncode, (0, 4), streamed.stdout + streamed.stderr)
            self.assertEqual(self.program("hvhost", "ctl", "velmo", "1", "record", "stop").returncode, 0)
            with wave.open(path) as played:
                self.assertEqual(played.getframerate(), 88200)
                self.assertEqual(played.getnchannels(), 10)
                self.assertEqual(played.getsampwidth(), 3)
                # Something was played; how much a slow build's stream plays (it may halt and
                # restart) is not this test's matter.
                self.assertGreater(played.getnframes(), 0)
                self.assertEqual(len(played.readframes(played.getnframes())), played.getnframes() * 30)
        finally:
            self.stop_host(host)

    def test_ctl_timeline_records_the_kernel_clocks_callbacks_and_writes_them(self):
        host = self.start_devices("1")
        try:
            usage = self.program("hvhost", "ctl", "timeline", "begin")
            self.assertEqual(usage.returncode, 1)
            self.assertIn("usage: timeline start | timeline write <file>", usage.stderr)
            self.assertEqual(self.program("hvhost", "ctl", "timeline", "start").returncode, 0)
            # The driver's timer-latency test runs a timer every millisecond on the kernel clock.
            tested = self.program("hvdpclatency", "--seconds", "1")
            self.assertEqual(tested.returncode, 0, tested.stderr)
            path = os.path.join(self.dir.name, "dispatch.txt")
            written = self.program("hvhost", "ctl", "timeline", "write", path)
            self.assertEqual(written.returncode, 0, written.stderr)
            with open(path) as f:
                lines = f.read().splitlines()
            self.assertTrue(lines[0].startswith("# time_s thread cpu late_us took_us"), lines[0])
            self.assertGreater(len(lines), 1, "callbacks ran while it recorded")
            for line in lines[1:]:
                fields = line.split()
                self.assertEqual(len(fields), 11, line)
                self.assertIn(fields[1], ("0", "1"), "the first dispatch thread or the stand-by")
            refused = self.program("hvhost", "ctl", "timeline", "write", os.path.join(self.dir.name, "no", "file"))
            self.assertEqual(refused.returncode, 1)
            self.assertIn("cannot write", refused.stderr)
        finally:
            self.stop_host(host)

    def test_the_timer_tests_beside_a_stream_run_until_they_are_read_and_still_report(self):
        """The stream outlasts its seconds (the driver loads and starts first): the driver's timer
        test and cyclictest run from before it until they are read, and say what they saw."""
        host = self.start_devices("1")
        try:
            prefix = os.path.join(self.dir.name, "stall")
            script = (f"source {os.path.join(SOURCE, 'tools', 'stall-probes.sh')}; "
                      f"start_stall_probes {BIN} until-stopped {prefix}; sleep 4; read_stall_probes; "
                      'echo "dpc=$stall_dpc cyc=$stall_cyc"')
            result = run(["bash", "-c", script], env=self.env)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(prefix + ".dpc") as f:
                tested = re.search(r"(?m)^DPC latency test: (\d+) s, overall maximum \d+ us$", f.read())
            self.assertIsNotNone(tested, "the driver's test reports once stopped")
            # Read after 4 s, less its own start: well past the one second a timed test is given at least.
            self.assertGreaterEqual(int(tested.group(1)), 2, "it ran until it was read")
            self.assertRegex(result.stdout, r"dpc=\d+ ")
            if shutil.which("cyclictest"):
                self.assertRegex(result.stdout, r"cyc=\d+$", "cyclictest reports once stopped")
        finally:
            self.stop_host(host)

    def test_ctl_list_says_when_no_device_is_plugged_in(self):
        host = self.start_devices("0")
        try:
            listed = self.program("hvhost", "ctl", "list")
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertIn("no device is plugged in", listed.stdout)
        finally:
            self.stop_host(host)

    def start_devices(self, devices):
        """hvhost on the usb bus with `devices` Velmos, once its control socket answers."""
        log = open(os.path.join(self.dir.name, "host.log"), "w+")
        host = subprocess.Popen([os.path.join(BIN, "hvhost"), "--bus", "usb", devices], env=self.env,
                                stdout=log, stderr=log, text=True)
        host.log = log
        want = " working " if devices != "0" else "no device"
        until = time.monotonic() + EVENT_WAIT
        while time.monotonic() < until:
            if want in self.program("hvhost", "ctl", "list").stdout or host.poll() is not None:
                break
            time.sleep(0.1)
        return host

    def stop_host(self, host):
        host.send_signal(signal.SIGTERM)
        host.wait(timeout=EVENT_WAIT)
        host.log.close()

    def test_asiohost_without_a_driver_host_says_how_to_start_one(self):
        registered = self.program("hvregsvr32", "/s", os.path.join(BIN, "hvvelmoasio64.so"))
        self.assertEqual(registered.returncode, 0, registered.stderr)
        result = self.program("asiohost", "info")
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertIn("hvhost --bus usb", result.stderr)


class PanelBesideAStream(MachineRoot):
    """The control panel clears the driver's counters while asiohost streams (hvvelmoset does so
    as the panel does): the stream's report never shows a counter wrapped round."""

    def test_counters_cleared_during_the_stream_are_never_wrapped_round(self):
        host, log, listing = self.start_host()
        try:
            self.loop_back_and_register(listing)

            def streaming(seconds, while_playing):
                stream = subprocess.Popen([os.path.join(BIN, "asiohost"), "stream", "--seconds", str(seconds)],
                                          env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                for _ in range(600):
                    if "playing=1" in self.program("hvhost", "ctl", "velmo", "1", "state").stdout:
                        break
                    time.sleep(0.05)
                while_playing()
                return stream.communicate(timeout=120)[0]

            # Errors first, so that the counters stand above zero when the next stream starts.
            first = streaming(1, lambda: self.program("hvhost", "ctl", "velmo", "1", "fault", "packet-error", "count=3"))
            self.assertNotIn("input USB errors 0, output USB errors 0, input data errors 0", first)
            report = streaming(3, lambda: self.assertEqual(self.program("hvvelmoset", "reset-counters").returncode, 0))
            driver = [line for line in report.splitlines() if line.startswith("driver: ")]
            self.assertEqual(len(driver), 1, report)
            self.assertNotRegex(report, r"\d{9}", "no counter wrapped round")
        finally:
            host.send_signal(signal.SIGTERM)
            host.wait(timeout=30)
            log.close()


class StallProbes(unittest.TestCase):
    def test_hvcpustalls_probes_outrank_every_thread_of_the_stream(self):
        # The dispatch threads run at the real-time minimum + 20, the streaming threads at + 10: a
        # probe at or below them would be held up by a busy thread of ours.
        result = run([os.path.join(BIN, "hvcpustalls"), "--seconds", "1"],
                     env=dict(clean_environment(), HV_REALTIME_THREADS="1"))
        self.assertEqual(result.returncode, 0, result.stderr)
        said = [line for line in result.stdout.splitlines() if line.startswith("# probes at ")]
        self.assertEqual(len(said), 1, result.stdout)
        if said[0] == "# probes at no real-time priority":
            self.skipTest("this machine grants no real-time priority")
        self.assertGreater(int(said[0].split()[-1]), os.sched_get_priority_min(os.SCHED_FIFO) + 20)

    def test_the_probes_cover_a_stream_longer_than_its_seconds_and_say_what_they_probed(self):
        """The scripts start the probes with the stream's seconds, but the stream ends later (the
        driver loads and starts first): hvcpustalls runs on until they are read, and its header
        says the span and the processors it probed."""
        with tempfile.TemporaryDirectory(prefix="hvprobes-") as folder:
            prefix = os.path.join(folder, "stall")
            script = (f"source {os.path.join(SOURCE, 'tools', 'stall-probes.sh')}; begin=$(date +%s.%N); "
                      f"start_stall_probes {BIN} 1 {prefix} --cpu-probes; sleep 3; read_stall_probes; "
                      "end=$(date +%s.%N); echo $begin $end")
            result = run(["bash", "-c", script], env=dict(clean_environment(), HV_ROOT=folder))
            self.assertEqual(result.returncode, 0, result.stderr)
            begin, end = map(float, result.stdout.split())
            with open(prefix + ".cpus") as f:
                probes = f.read()
        span = re.search(r"(?m)^# probed from ([0-9.]+) to ([0-9.]+) \(wall-clock s\)$", probes)
        self.assertIsNotNone(span, probes[:500])
        first, last = float(span.group(1)), float(span.group(2))
        # From before the stream (1 s) to past its end (3 s later), on the wall clock of the time lines.
        self.assertLessEqual(begin, first)
        self.assertGreaterEqual(last, begin + 3)
        self.assertLessEqual(last, end)
        columns = re.search(r"(?m)^# wall-clock time of the deadline \(s\), then each processor's lateness \(us\):"
                            r"((?: cpu\d+)+)$", probes)
        self.assertIsNotNone(columns, probes[:500])
        self.assertEqual([int(name[3:]) for name in columns.group(1).split()], sorted(os.sched_getaffinity(0)))

    def test_the_worst_probe_is_read_from_the_ticks_not_from_the_summarys_count(self):
        header = ("# probes at real-time priority 31\n# probed from 100.000000 to 115.040000 (wall-clock s)\n"
                  "# wall-clock time of the deadline (s), then each processor's lateness (us): cpu0 cpu1\n")
        summary = ("summary: 15040 ticks on 2 processors, {} with some processor over 500 us late, 0 with every "
                   "processor (all of them at least 0 us late at worst)\n")
        cases = [("two late ticks", header + "100.5 12 734\n101.25 1334 3\n" + summary.format(2), "1334"),
                 ("no late tick", header + summary.format(0), "none"),
                 ("no output", None, "none")]
        with tempfile.TemporaryDirectory(prefix="hvprobes-") as folder:
            for name, output, worst in cases:
                with self.subTest(name):
                    path = os.path.join(folder, "stall.cpus")
                    if output is not None:
                        with open(path, "w") as f:
                            f.write(output)
                    elif os.path.exists(path):
                        os.remove(path)
                    script = f"source {os.path.join(SOURCE, 'tools', 'stall-probes.sh')}; stall_probes_worst {path}"
                    result = run(["bash", "-c", script])
                    self.assertEqual((result.returncode, result.stdout), (0, worst + "\n"), result.stderr)


class StreamAcrossAReplug(MachineRoot):
    """The device unplugged and plugged in again while asiohost streams: the stream restarts on the
    new device (whose loopback is off, as a new device's), and the report says what happened."""

    def wait_for(self, condition):
        until = time.monotonic() + EVENT_WAIT
        while not condition():
            self.assertLess(time.monotonic(), until, "the device did not get there")
            time.sleep(0.05)

    def playing(self):
        return "playing=1" in self.program("hvhost", "ctl", "velmo", "1", "state").stdout

    def replugged_while_streaming(self, seconds):
        """Streams `seconds` and unplugs and plugs the device in again meanwhile; asiohost's status and
        report, or None when the stream was over before it played on the new device."""
        self.wait_for(lambda: " working " in self.program("hvhost", "ctl", "list").stdout)
        self.assertEqual(self.program("hvhost", "ctl", "velmo", "1", "loopback", "on", "0").returncode, 0)
        stream = subprocess.Popen([os.path.join(BIN, "asiohost"), "stream", "--seconds", str(seconds)], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.wait_for(lambda: self.playing() or stream.poll() is not None)
        self.assertEqual(self.program("hvhost", "ctl", "velmo", "1", "unplug").returncode, 0)
        self.wait_for(lambda: " working " not in self.program("hvhost", "ctl", "list").stdout)
        self.assertEqual(self.program("hvhost", "ctl", "velmo", "1", "plug").returncode, 0)
        played_again = False

        def played_again_or_over():
            nonlocal played_again
            played_again = stream.poll() is None and self.playing()
            return played_again or stream.poll() is not None

        self.wait_for(played_again_or_over)
        report = stream.communicate(timeout=EVENT_WAIT)[0]
        return (stream.returncode, report) if played_again else None

    def test_the_report_says_the_device_was_unplugged_and_plugged_in_again(self):
        host, log, listing = self.start_host()
        try:
            self.loop_back_and_register(listing)
            # The stream has to outlast the driver's start, the unplug, the replug and the restart on
            # the new device. A machine too loaded for that ends the stream first: the stream of the
            # next try is twice as long.
            for seconds in (10, 20, 40, 80):
                outcome = self.replugged_while_streaming(seconds)
                if outcome is not None:
                    break
            self.assertIsNotNone(outcome, "each stream was over before the device played again")
            status, report = outcome
            self.assertEqual(status, 4, report)
            self.assertIn("device: unplugged during the stream, and plugged in again\n", report)
            self.assertIn("underruns: at least ", report)
            self.assertNotIn("cannot be asked", report)
            self.assertRegex(report, r"driver: .*; now \w+ \(of the device unplugged during the stream and of the "
                             r"one plugged in again\)")
            # Whatever the unplug did to the first run, nothing came back from the new device.
            self.assertRegex(report, r"loopback: (damaged: \d+ wrong samples before a restart; )?not back since the "
                             r"stream's last restart: 0 of 10 channels returned")
        finally:
            host.send_signal(signal.SIGTERM)
            host.wait(timeout=EVENT_WAIT)
            log.close()


# Stand-ins for the programs tools/run-system.sh starts: a host that waits for its signal and whose
# dispatch threads stalled once, 2.6 ms, in the first glitch's window, and an ASIO host whose stream
# ends as $FAKE_STREAM_STATUS says, with a report and a time line (two glitches) as asiohost writes them.
FAKE_HVHOST = """#!/bin/sh
# The device plays for the first $FAKE_PLAYING_ANSWERS state requests, then no longer.
if [ "$1 $4" = "ctl state" ]; then
  answers=$(($(cat "$HV_ROOT/state-answers" 2>/dev/null || echo 0) + 1))
  echo "$answers" >"$HV_ROOT/state-answers"
  playing=0
  [ "$answers" -le "${FAKE_PLAYING_ANSWERS:-0}" ] && playing=1
  echo "rate=44100 playing=$playing missed_packets=3 missed_frames=16 overflow_frames=0"
  exit 0
fi
if [ "$1 $2 $3" = "ctl timeline write" ]; then
  for i in 1 2 3; do echo "100.0${i}0000 0 5 50 20 20 0 0 50 0 hv::usb::Bus::Impl::requestTick"; done >"$4"
  echo "100.040000 1 6 2600 30 30 0 0 2600 0 hv::usb::Bus::Impl::requestTick" >>"$4"
  exit 0
fi
if [ "$1" = ctl ]; then echo "1 working Korvane Velmo"; exit 0; fi
trap 'exit 0' TERM
while :; do sleep 0.05; done
"""
# The overall maximum as the control panel leaves it when it restarts the test meanwhile: only the
# per-second history still holds the stall.
FAKE_DPCLATENCY = """#!/bin/sh
echo "last 3 per-second maxima (us): 10 2345 5"
echo "DPC latency test: 1 s, overall maximum 5 us"
"""
# Every processor probed (those of both dispatch threads, by probes above the stream's threads)
# woke late once inside that stall, for most of it: the whole machine's.
FAKE_CPUSTALLS = """#!/bin/sh
touch "$HV_ROOT/cpustalls-ran"
echo "# probes at real-time priority 31"
echo "# probed from 100.000000 to 100.100000 (wall-clock s)"
echo "# wall-clock time of the deadline (s), then each processor's lateness (us): cpu5 cpu6"
echo "100.038000 1700 2600"
"""
FAKE_ASIOHOST = """#!/bin/sh
[ "$1" = stream ] || exit 0
# A driver that fails before the stream starts: no report, no time line.
[ -n "$FAKE_STREAM_NOTHING" ] && { echo "asiohost: the driver failed to start" >&2; exit 3; }
echo "callbacks: 671 (expected about 861)"
echo "underruns: 0"
echo "driver: input USB errors 0, output USB errors 2, input data errors 0, underruns 0; now idle$FAKE_DRIVER_NOTE"
echo "loopback: damaged at frame 1200, round trip 300 samples"
echo "host thread: woke at most 7214 us late (1.20 s into the stream, CPU 3; ran 20 us, waited 7000 us for a processor)"
echo "glitches beside a stall of the host's streaming thread: 1 of 2"
while [ $# -gt 0 ]; do [ "$1" = --timeline ] && timeline=$2; shift; done
for i in $(seq 10 60); do echo "100.0${i}000 0 $i 3 0 40 0"; done >"$timeline"
printf 'glitch 0 0 10 2560\nglitch 0 30 40 10240\n' >>"$timeline"
# A stream that lasts until the panel's last tab has been photographed, when asked.
if [ -n "$FAKE_STREAM_UNTIL_PHOTOGRAPHED" ]; then
  for _ in $(seq 1 600); do
    ls "$HV_ROOT"/screenshots/diagnostics*.xwd >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
# Or until the panel has been started that many times.
if [ -n "$FAKE_STREAM_UNTIL_PANEL_STARTS" ]; then
  for _ in $(seq 1 600); do
    [ "$(cat "$HV_ROOT/panel-starts" 2>/dev/null | wc -l)" -ge "$FAKE_STREAM_UNTIL_PANEL_STARTS" ] && break
    sleep 0.1
  done
fi
exit ${FAKE_STREAM_STATUS:-0}
"""
# The private X server and the tools that find (while a panel shows it), photograph and convert the
# panel's window.
FAKE_X_TOOLS = (("Xvfb", "#!/bin/sh\necho 99 >&3\nexec 3>&-\ntrap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n"),
                ("xdotool", "#!/bin/sh\n[ -e \"$HV_ROOT/panel-window\" ] && echo 4242\nexit 0\n"),
                ("xwd", "#!/bin/sh\necho window\n"),
                ("convert", "#!/bin/sh\ncp \"${1#xwd:}\" \"${2#png:}\"\n"))
FAKE_PANEL = """#!/bin/sh
touch "$HV_ROOT/panel-window"
trap 'rm -f "$HV_ROOT/panel-window"; exit 0' TERM
while :; do sleep 0.05; done
"""
# A panel that cannot open its display, as hvvelmocpl says it.
FAKE_PANEL_WITHOUT_A_DISPLAY = """#!/bin/sh
echo start >>"$HV_ROOT/panel-starts"
echo 'hvvelmocpl: no display to show the control panel on: cannot open display ":99"' >&2
exit 1
"""


class RunVerdict(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="hvrun-")
        os.makedirs(os.path.join(self.dir.name, "tools"))
        for script in ("run-system.sh", "stall-probes.sh", "stream_timeline.py"):
            shutil.copy(os.path.join(SOURCE, "tools", script), os.path.join(self.dir.name, "tools"))
        for name, text in (("hvhost", FAKE_HVHOST), ("asiohost", FAKE_ASIOHOST),
                           ("hvregsvr32", "#!/bin/sh\nexit ${FAKE_REGISTER_STATUS:-0}\n"),
                           ("hvdpclatency", FAKE_DPCLATENCY), ("hvcpustalls", FAKE_CPUSTALLS)):
            self.write(os.path.join("build", "bin", name), text)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, relative, text):
        """A program (or script) of the test's tree, at its path under the tree."""
        path = os.path.join(self.dir.name, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def verdict(self, status, register_status=0, arguments=(), **env):
        result = run([os.path.join(self.dir.name, "tools", "run-system.sh"), "--seconds", "1", *arguments],
                     env=dict(clean_environment(), FAKE_STREAM_STATUS=str(status),
                              FAKE_REGISTER_STATUS=str(register_status), **env))
        return result.returncode, result.stdout.strip().splitlines()[-1]

    def test_a_step_that_fails_before_the_stream_is_the_verdict(self):
        status, last = self.verdict(0, register_status=5)
        self.assertEqual(status, 5)
        self.assertIn("velmo run: FAILED: the ASIO driver could not be registered", last)

    def test_a_stream_that_never_started_is_the_verdict_not_an_earlier_step(self):
        status, last = self.verdict(0, FAKE_STREAM_NOTHING="1")
        self.assertEqual(status, 3)
        self.assertIn("velmo run: FAILED: the stream did not run (asiohost exit status 3)", last)
        self.assertIn("callbacks none", last)

    def test_a_bad_value_is_refused_before_anything_starts(self):
        """Nothing of the run may start: the stand-in host would answer, and leave build/run behind."""
        cases = [(["--seconds", "abc"], "--seconds takes a number of seconds above 0, not 'abc'"),
                 (["--seconds", "0"], "--seconds takes a number of seconds above 0, not '0'"),
                 (["--rate", "44000"], f"--rate takes a sample rate of {CLIENT_RATES} Hz, not '44000'"),
                 # One rate, the whole value: not two of the list, nor a piece of the list's text.
                 (["--rate", "44100, 48000"], f"--rate takes a sample rate of {CLIENT_RATES} Hz, not '44100, 48000'"),
                 (["--rate", "44100 or 48000"], "--rate takes a sample rate"),
                 (["--buffer", "-5"], "--buffer takes a number of samples from 1 to 4294967295, not '-5'"),
                 # asiohost reads --buffer as an unsigned 32-bit number: a larger one would wrap round.
                 (["--buffer", "4294967296"], "--buffer takes a number of samples from 1 to 4294967295, not "
                                              "'4294967296'"),
                 (["--buffer", "99999999999999999999999"], "--buffer takes a number of samples from 1"),
                 (["--usb-ms", "5"], "--usb-ms takes a number of milliseconds from 1 to 4, not '5'")]
        for check in ([], ["--check-arguments"]):
            for arguments, message in cases:
                with self.subTest(arguments=check + arguments):
                    result = run([os.path.join(self.dir.name, "tools", "run-system.sh"), *check, *arguments])
                    self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                    self.assertIn(f"velmo run: {message}", result.stderr)
                    self.assertIn("usage: ./velmo run", result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertFalse(os.path.exists(os.path.join(self.dir.name, "build", "run")))
        for arguments in (["--seconds", "0.5", "--rate", "88200", "--buffer", "7", "--usb-ms", "4", "--cpu-probes"],
                          ["--rate", "96000", "--buffer", "4294967295"]):
            with self.subTest(accepted=arguments):
                accepted = run([os.path.join(self.dir.name, "tools", "run-system.sh"), "--check-arguments", *arguments])
                self.assertEqual(accepted.returncode, 0, accepted.stderr)

    def test_the_last_line_is_the_verdict_and_the_status_follows_the_stream(self):
        cases = [(0, 0, "PASSED"), (4, 4, "FAILED: the stream ran but the loopback came back damaged"),
                 (3, 3, "FAILED: the stream did not run")]
        for stream_status, run_status, words in cases:
            with self.subTest(stream_status=stream_status):
                status, last = self.verdict(stream_status, arguments=["--cpu-probes"])
                self.assertEqual(status, run_status)
                self.assertTrue(last.startswith("velmo run: "), last)
                self.assertIn(words, last)
                self.assertIn("output USB errors 2", last)
                self.assertIn("output USB errors 2", last)
                self.assertIn("671 (expected about 861)", last)
                # What the device itself missed and how late the machine woke meanwhile, to match
                # a damaged loopback to a stall.
                self.assertIn("the device missed 3 output packets (16 frames)", last)
                self.assertIn("woke a timer at most 2345 us late over the whole stream", last)
                self.assertNotIn("lost periods", last)
                # How late the stream's own threads woke, and which glitches that explains.
                self.assertIn("the ASIO host's streaming thread at most 7214 us", last)
                self.assertIn("the driver host's dispatch threads at most 2630 us", last)
                self.assertIn("glitches: 1 of 2 beside a stall of a stream thread (every processor late at "
                              "once 1); nothing measured explains the other 1", last)

    def test_the_processor_probes_run_only_when_asked(self):
        """They cost the stream: the run as it comes starts none, and without them no glitch is laid
        to the machine's processors."""
        marker = os.path.join(self.dir.name, "build", "run", "cpustalls-ran")
        for arguments, probed in (((), False), (("--cpu-probes",), True)):
            with self.subTest(arguments=arguments):
                status, last = self.verdict(4, arguments=arguments)
                self.assertEqual(status, 4, last)
                self.assertEqual(os.path.exists(marker), probed)
                self.assertEqual("every processor late at once" in last, probed, last)
                # Without them, the verdict itself says what would tell its causes apart.
                self.assertEqual("run with --cpu-probes to tell them apart)" in last, not probed, last)

    def test_the_verdict_counts_every_glitch_the_loopback_counted_not_only_those_listed(self):
        """asiohost lists only the first glitches; the time line's summary says how many the
        loopback counted in all, where it says so."""
        summary = ('print("stream time line: no stalls")\n'
                   'print("glitches beside a stall of a stream thread: 1 of 32 (our own work in a callback 1)")\n')
        cases = [("glitches counted: 65 (only the first 32 listed)",
                  "glitches: 1 of the first 32 of 65 beside a stall of a stream thread (our own work in a callback 1); "
                  "nothing measured explains the other 31 of those listed"),
                 (None, "glitches: 1 of 32 beside a stall of a stream thread (our own work in a callback 1); nothing "
                        "measured explains the other 31")]
        for counted, words in cases:
            with self.subTest(counted=counted):
                self.write(os.path.join("tools", "stream_timeline.py"),
                           summary + (f'print("{counted}")\n' if counted else ""))
                status, last = self.verdict(4)
                self.assertEqual(status, 4, last)
                self.assertIn(words, last)

    def run_with_the_panel(self, panel=FAKE_PANEL, display=None, **env):
        """The run with the stand-in X tools and the panel given: on a private X server, or on the
        display named."""
        for name, text in FAKE_X_TOOLS:
            self.write(os.path.join("x-tools", name), text)
        self.write(os.path.join("build", "bin", "hvvelmocpl"), panel)
        environment = {name: value for name, value in clean_environment().items() if name != "DISPLAY"}
        if display:
            environment["DISPLAY"] = display
        environment.update(PATH=os.path.join(self.dir.name, "x-tools") + os.pathsep +
                           environment.get("PATH", os.defpath), **env)
        return run([os.path.join(self.dir.name, "tools", "run-system.sh"), "--seconds", "1"], env=environment)

    def test_counters_cleared_beside_the_panel_the_run_started_are_laid_to_that_panel(self):
        """In the run's own machine root only the panel it started clears the driver's counters;
        without a panel, asiohost's words stand."""
        cleared = " (another program cleared the counters during the stream; at least this many)"
        ours = (" (the control panel this run started cleared the counters during the stream, as it does when it "
                "opens and whenever the settings change; at least this many)")
        for panel, words in ((False, cleared), (True, ours)):
            with self.subTest(panel=panel):
                if panel:
                    result = self.run_with_the_panel(FAKE_STREAM_UNTIL_PHOTOGRAPHED="1", FAKE_PLAYING_ANSWERS="100",
                                                     FAKE_STREAM_STATUS="4", FAKE_DRIVER_NOTE=cleared)
                    self.assertIn("3 of 3 tabs photographed", result.stdout)
                    status, last = result.returncode, result.stdout.strip().splitlines()[-1]
                else:
                    status, last = self.verdict(4, FAKE_DRIVER_NOTE=cleared)
                self.assertEqual(status, 4, last)
                self.assertIn(f"underruns 0; now idle{words}; the device missed", last)

    def test_a_panel_that_cannot_open_its_display_is_said_in_its_own_words(self):
        """Said as soon as the panel ends, on each tab it was started on; the stream's length is not
        blamed for it (the stream ends as the panel's last start fails)."""
        failure = 'hvvelmocpl ended with status 1: hvvelmocpl: no display to show the control panel on: cannot ' \
                  'open display ":99"'
        photographed = self.run_with_the_panel(FAKE_PANEL_WITHOUT_A_DISPLAY, FAKE_PLAYING_ANSWERS="100",
                                               FAKE_STREAM_UNTIL_PANEL_STARTS="3")
        self.assertEqual(photographed.returncode, 0, photographed.stdout + photographed.stderr)
        self.assertIn(f"0 of 3 tabs photographed while the device played the stream, in "
                      f"{os.path.join(self.dir.name, 'build', 'run', 'screenshots')}; the panel did not start on 3: "
                      f"{failure}\n", photographed.stdout)
        self.assertNotIn("--seconds", photographed.stdout)
        shown = self.run_with_the_panel(FAKE_PANEL_WITHOUT_A_DISPLAY, display=":99")
        self.assertEqual(shown.returncode, 1, shown.stdout + shown.stderr)
        self.assertEqual(shown.stdout.strip().splitlines()[-1],
                         f"velmo run: FAILED: the control panel did not start: {failure} (exit status 1; the host's "
                         f"log: {os.path.join(self.dir.name, 'build', 'run', 'hvhost.log')})")

    def test_a_picture_counts_only_when_the_device_played_after_it_was_taken(self):
        """On a private X server, the device stops playing after the first tab's picture while
        asiohost still runs: the other two pictures are kept under a name that says so, uncounted."""
        # Playing for the wait until the stream plays and for the first picture's question.
        result = self.run_with_the_panel(FAKE_STREAM_UNTIL_PHOTOGRAPHED="1", FAKE_PLAYING_ANSWERS="2")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("1 of 3 tabs photographed while the device played the stream", result.stdout)
        self.assertIn("(2 more while it played nothing: *-device-not-playing.png)", result.stdout)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir.name, "build", "run", "screenshots"))),
                         ["channels-device-not-playing.png", "diagnostics-device-not-playing.png", "settings.png"])


if __name__ == "__main__":
    unittest.main()
