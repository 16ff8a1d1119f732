#!/usr/bin/env python3
"""tools/stream_timeline.py: each glitch is matched to the stall of the stream's threads around it
(the ASIO host's streaming thread or the driver host's dispatch threads), or said to be explained
by nothing measured; stalls are set among the actions that came near them."""
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

from clean_environment import clean_environment

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SCRIPT = os.path.join(TOOLS, "stream_timeline.py")
sys.path.insert(0, TOOLS)
import stream_timeline  # noqa: E402
START = 1_700_000_000.0
PERIOD_S = 0.005805


def host_timeline(late_at=None, passed_over=None, waited_us=0, late_us=3000, ran_us=40):
    """200 callbacks of the ASIO host on CPU 3, one a period, the one at index `late_at` `late_us`
    late after `ran_us` on a processor, none for period `passed_over` (the driver took it) and the
    one after it having waited `waited_us` for a processor; a glitch taken in by the 100th callback
    whose output went out with the 95th."""
    lines = ["# time_s run period cpu lateness_us ran_us waited_us"]
    for i in range(201):
        if i == passed_over:
            continue
        late = late_us if i == late_at else 0
        ran = ran_us if i == late_at else 40
        waited = waited_us if passed_over is not None and i == passed_over + 1 else 0
        lines.append(f"{START + i * PERIOD_S + late / 1e6:.6f} 0 {i} 3 {late} {ran} {waited}")
    lines.append("glitch 0 93 100 25600")
    return "\n".join(lines) + "\n"


def dispatch_timeline(stalls):
    """The driver host's callbacks, one due each millisecond, 50 us late and 20 us long, run by the
    first dispatch thread on CPU 0, but the one due at 10 ms, which the stand-by ran on CPU 1.
    `stalls` maps a callback's due time in milliseconds (one off the grid adds a callback) to what
    it changes: late, took (its time on a processor as well, unless ran says otherwise), during
    (its waits for a processor inside it), thread (1: the stand-by, on CPU 1), woke (how late its
    thread came back from its sleep: as late as it started, or -1: it ran another one first) and
    what."""
    lines = ["# time_s thread cpu late_us took_us ran_us waited_before_us waited_during_us "
             "woke_late_us lock_us what"]
    standby = {10: {"late": 600, "thread": 1}}
    for due in sorted(set(range(1200)) | set(stalls)):
        record = {"late": 50, "took": 20, "thread": 0, "during": 0,
                  "what": "hv::usb::Bus::Impl::requestTick", **standby.get(due, {}), **stalls.get(due, {})}
        late, took, thread = record["late"], record["took"], record["thread"]
        ran, woke = record.get("ran", took), record.get("woke", late)
        lines.append(f"{START + due / 1000 + late / 1e6:.6f} {thread} {thread} {late} {took} {ran} 0 "
                     f"{record['during']} {woke} 0 {record['what']}")
    return "\n".join(lines) + "\n"


def cpu_ticks(late_at, priority="# probes at real-time priority 31", until_ms=1199, processors=4, lines_of=None,
              span=True):
    """hvcpustalls' output: its header (the probes' priority line as given, the span from the start
    to `until_ms` unless `span` is false, the processors 0 to `processors` - 1), then the ticks at `late_at` (milliseconds,
    as the driver host's callbacks are due) with every processor late by the lateness given, or
    those given late ({processor: lateness}); each other tick with processor 2, which none of the
    stream's threads runs on, alone late; `lines_of` rewrites the ticks' lines (tick, line)."""
    lines = [priority] if priority else []
    if span:
        lines.append(f"# probed from {START:.6f} to {START + until_ms / 1000:.6f} (wall-clock s)")
    lines += ["# wall-clock time of the deadline (s), then each processor's lateness (us): "
              + " ".join(f"cpu{cpu}" for cpu in range(processors))]
    for i in range(until_ms + 1):
        late = late_at.get(i)
        lates = [late] * processors if late else [10, 10, 900, 10][:processors]
        if isinstance(late, dict):
            lates = [late.get(cpu, 10) for cpu in range(processors)]
        line = f"{START + i / 1000:.6f} " + " ".join(map(str, lates))
        lines.append(lines_of(i, line) if lines_of else line)
    return "\n".join(lines) + "\n"


class GlitchesAndStalls(unittest.TestCase):
    def run_script(self, host, dispatch=None, cpus=None, env=None, report=None):
        with tempfile.TemporaryDirectory(prefix="hvtimeline-") as folder:
            paths = {name: os.path.join(folder, name) for name in ("timeline", "actions", "dispatch")}
            if host is not None:
                with open(paths["timeline"], "w") as f:
                    f.write(host)
            with open(paths["actions"], "w") as f:
                f.write(f"{START + 0.5:.6f} panel start: settings\n")
            command = [sys.executable, SCRIPT, paths["timeline"], paths["actions"]]
            if dispatch is not None:
                with open(paths["dispatch"], "w") as f:
                    f.write(dispatch)
                command += ["--driver-host", paths["dispatch"]]
            if cpus is not None:
                paths["cpus"] = os.path.join(folder, "cpus")
                with open(paths["cpus"], "w") as f:
                    f.write(cpus)
                command += ["--cpus", paths["cpus"]]
            if report is not None:
                paths["report"] = os.path.join(folder, "report")
                with open(paths["report"], "w") as f:
                    f.write(report)
                command += ["--report", paths["report"]]
            result = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                    env=dict(clean_environment(), **(env or {})))
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout.splitlines()

    def glitch_line(self, lines):
        found = [line for line in lines if line.startswith("glitch at")]
        self.assertEqual(len(found), 1, lines)
        return found[0]

    def test_each_glitch_names_the_stall_around_it_and_what_did_it_or_says_nothing_measured_explains_it(self):
        # Callback 97 of the host is due 0.563 s after the start; the driver host's callback due at
        # 560 ms lies inside the glitch's window, the one at 900 ms well outside it. A machine's
        # cause needs the probes of the processors over the stall's span; ours names the callback.
        one_cpu = "a stream thread woken late on its processor alone"
        inside = "a stall inside a callback"
        machine = "every processor late at once"
        busy = "other work on the stream thread's processor"
        both = "the processors of both dispatch threads late at once"
        blocked = "our own callback blocked"
        own_work = "our own work in a callback"
        tick = "hv::usb::Bus::Impl::requestTick"
        # A callback of 2.45 ms started just before the tick due at 560 ms, which waits for it.
        holder = {559.95: {"late": 0, "took": 2450, "what": "hv::usb::Bus::Impl::completeInput"}}
        both_late = {560: {0: 2400, 1: 2400}}
        cases = [
            # The ASIO host's thread.
            ("the host woken late while its processor stalled", {"late_at": 97}, {}, {563: {3: 3000}},
             "CPU 3 itself 3000 us late meanwhile", one_cpu),
            ("the host woken late while its processor's probe ran on time", {"late_at": 97}, {}, {},
             "nothing measured explains it (the probe of CPU 3 ran on time)", None),
            # Its output came too late for the driver's 2 ms output lead, although under 2 ms late;
            # without hvcpustalls' output nothing tells the machine's stall from ours.
            ("the host's output late for the driver's lead, without probes",
             {"late_at": 97, "late_us": 1300, "ran_us": 300}, {}, None,
             "nothing measured explains it (no probe of the processors)", None),
            ("the host late within the lead", {"late_at": 97, "late_us": 1300}, {}, {},
             "nothing measured explains it", None),
            ("the host on time after running long itself", {"late_at": 97, "late_us": 0, "ran_us": 1600}, {}, {},
             "our own work in a callback: the ASIO host's buffer switch (ran 1600 us on CPU 3", own_work),
            ("the host running long while its processor stalled", {"late_at": 97, "late_us": 0, "ran_us": 1600},
             {}, {562: {3: 1000}}, "CPU 3 itself 1000 us late inside it", inside),
            # Held off the processors past a whole period: the driver played that period in its place.
            ("a period the host passed over", {"passed_over": 97, "waited_us": 9000}, {}, {},
             "woke 9000 us late: passed over period 97 on CPU 3", busy),
            # Its own processor's probe thread came as late: the machine stopped that processor
            # after the wake-up was queued to it, which the thread counts as waiting.
            ("a period passed over while its processor stalled", {"passed_over": 97, "waited_us": 9000}, {},
             {563: {3: 8000}}, "CPU 3 itself 8000 us late meanwhile", one_cpu),
            ("a period passed over with the host on a processor", {"passed_over": 97}, {}, {},
             "nothing measured explains it", None),
            # A dispatch callback long in itself.
            ("a callback blocked in our own code", {}, {560: {"late": 100, "took": 3000, "ran": 100}}, {},
             f"{blocked}: {tick} (ran 100 us of its 3000 us, waited 0 us for a processor)", blocked),
            # Its processor's time taken by the machine does not count as the thread's run.
            ("a callback whose processor stalled in it", {}, {560: {"late": 100, "took": 2500, "ran": 100}},
             {561: {0: 1500}}, f"CPU 0 itself 1500 us late inside {tick}", inside),
            ("a callback that ran long", {}, {560: {"late": 100, "took": 2500}}, {},
             f"{own_work}: {tick} (ran 2500 us of its 2500 us", own_work),
            ("a callback that waited for its processor", {},
             {560: {"late": 100, "took": 2500, "ran": 200, "during": 2200}}, {},
             f"{tick} waited 2200 us for CPU 0, whose probe ran on time", busy),
            ("a callback blocked, without probes", {}, {560: {"late": 100, "took": 3000, "ran": 100}}, None,
             "nothing measured explains it (no probe of the processors)", None),
            # The host's period was due while the dispatch thread was stuck in the callback that
            # delivers it: the host came late because of it.
            ("the host late behind a dispatch thread stuck in a callback", {"late_at": 97},
             {562: {"late": 100, "took": 3000}}, {}, f"{own_work}: {tick}", own_work),
            # A dispatch callback started late.
            ("the first thread's timer late behind its own callback", {}, {**holder, 560: {"late": 2500, "woke": -1}},
             {}, f"{own_work}: hv::usb::Bus::Impl::completeInput (ran 2450 us of its 2450 us", own_work),
            ("the stand-by back in time and held up by the first thread's callback", {},
             {**holder, 560: {"late": 2500, "thread": 1, "woke": 600}}, {},
             f"it held up {tick} 2400 us", own_work),
            ("the first thread late past the stand-by's wake-up, both processors stalled", {},
             {560: {"late": 2500, "took": 30}}, both_late,
             "the stand-by had not come 2000 us past its own wake-up; CPU 0 2400 us late, CPU 1 2400 us", both),
            # The stand-by took it over, as it does when the first thread's processor stalls, but
            # came 2000 us past its own wake-up, 500 us after the due time.
            ("both dispatch threads woken late", {}, {560: {"late": 2500, "took": 30, "thread": 1}}, both_late,
             "the stand-by woke 2000 us past its own wake-up", both),
            ("the stand-by late in a run of timers it took over", {},
             {560: {"late": 2500, "took": 30, "thread": 1, "woke": -1}}, both_late,
             "the stand-by ran it 2000 us past its own wake-up", both),
            ("the first thread late while its processor alone stalled", {}, {560: {"late": 2500, "took": 30}},
             {560: {0: 2400}}, "CPU 0 itself 2400 us late meanwhile", one_cpu),
            ("the first thread late while every probe ran on time", {}, {560: {"late": 2500, "took": 30}}, {},
             "nothing measured explains it (the probe of CPU 0 ran on time)", None),
            # Every processor came late at a tick inside the callback's stall, or from just before it.
            ("the whole machine stalled", {}, {560: {"late": 2500, "took": 30}}, {559: 1200, 560: 2400},
             "every processor 2400 us late or more at once", machine),
            ("the whole machine stalled as the callback was due", {}, {560: {"late": 2500, "took": 30}},
             {559: 3000}, "every processor 3000 us late or more at once", machine),
            ("a stall far from the glitch", {}, {900: {"late": 5000, "took": 30}}, {900: 5000},
             "nothing measured explains it", None),
            ("no stall at all", {}, {}, {}, "nothing measured explains it", None),
        ]
        for name, host, driver_stalls, machine_stalls, words, kind in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(**host), dispatch_timeline(driver_stalls),
                                        None if machine_stalls is None else cpu_ticks(machine_stalls))
                self.assert_verdict(lines, words, (kind,) if kind else ())

    def assert_verdict(self, lines, words, kinds):
        """The glitch's line says `words` and names the causes of `kinds` (in the summary's order),
        which the summary counts."""
        glitch = self.glitch_line(lines)
        self.assertIn(words, glitch)
        summary = f"glitches beside a stall of a stream thread: {int(bool(kinds))} of 1"
        for kind in kinds:
            self.assertIn(kind, glitch)
        if kinds:
            summary += " (" + ", ".join(f"{kind} 1" for kind in kinds) + ")"
        self.assertEqual(lines[-1], summary)

    def test_the_machine_explains_what_probes_above_the_stream_saw_over_the_stall_no_more(self):
        one_cpu = "a stream thread woken late on its processor alone"
        inside = "a stall inside a callback"
        blocked = "our own callback blocked"
        own_work = "our own work in a callback"
        tick = "hv::usb::Bus::Impl::requestTick"
        busy_3000 = {560: {"late": 0, "took": 3000}}
        busy_5000 = {560: {"late": 0, "took": 5000}}
        under_probes = ", but the probes ran {}, not above the stream's threads, which can hold them up"
        cases = [
            # Probes below a thread of ours are held up by it: their lateness is no machine's.
            ("our callback busy, the probes at no real-time priority", {}, busy_3000,
             cpu_ticks({561: {0: 2900}}, priority="# probes at no real-time priority"),
             f"{own_work}: {tick} (ran 3000 us of its 3000 us, waited 0 us for a processor; CPU 0 2900 us late"
             + under_probes.format("at no real-time priority"), (own_work,)),
            ("our callback busy, probes that do not name their priority", {}, busy_3000,
             cpu_ticks({561: {0: 2900}}, priority=None), under_probes.format("at a priority they do not name"),
             (own_work,)),
            ("our callback busy, the probes at the dispatch threads' priority", {}, busy_3000,
             cpu_ticks({561: {0: 2900}}, priority="# probes at real-time priority 21"),
             under_probes.format("at real-time priority 21"), (own_work,)),
            ("the host woken late, the probes at no real-time priority", {"late_at": 97}, {},
             cpu_ticks({563: {3: 3000}}, priority="# probes at no real-time priority"),
             "nothing measured explains it (CPU 3 3000 us late" + under_probes.format("at no real-time priority"),
             ()),
            # The same probes above the stream's threads: the machine's.
            ("our callback's processor stalled inside it", {}, busy_3000, cpu_ticks({561: {0: 2900}}),
             f"CPU 0 itself 2900 us late inside {tick}", (inside,)),
            # A small share of the machine's against a larger stall of our own.
            ("every processor a little late inside our long callback", {}, busy_5000, cpu_ticks({562: 600}),
             f"{own_work}: {tick} (ran 5000 us of its 5000 us, waited 0 us for a processor; the machine's share: "
             "every processor 600 us late at once)", (own_work,)),
            ("its processor a little late inside our long callback", {}, busy_5000, cpu_ticks({562: {0: 600}}),
             f"{own_work}: {tick} (ran 5000 us of its 5000 us, waited 0 us for a processor; the machine's share: "
             "CPU 0 600 us late)", (own_work,)),
            ("the host on time after its own work, its processor a little late",
             {"late_at": 97, "late_us": 0, "ran_us": 1600}, {}, cpu_ticks({562: {3: 510}}),
             f"{own_work}: the ASIO host's buffer switch (ran 1600 us on CPU 3; the machine's share: CPU 3 510 us late)",
             (own_work,)),
            ("a dispatch thread late far past what every processor's lateness covers", {},
             {560: {"late": 2500, "took": 30}}, cpu_ticks({560: 600}),
             "nothing measured explains it (the machine's share: every processor 600 us late at once)", ()),
            # Two causes in the window: each is named.
            ("the host's processor stalled while our callback was blocked", {"late_at": 97, "late_us": 1600},
             {560: {"late": 0, "took": 5000, "ran": 100}}, cpu_ticks({562: {3: 1600}}),
             f"{blocked}: {tick} (ran 100 us of its 5000 us, waited 0 us for a processor), and {one_cpu} "
             "(CPU 3 itself 1600 us late meanwhile)", (one_cpu, blocked)),
            # Where no probe ran, nothing is said to have run on time.
            ("the host late after the probes ended", {"late_at": 97}, {}, cpu_ticks({}, until_ms=400),
             "nothing measured explains it (CPU 3 was not probed over it)", ()),
            ("the host late on a processor not probed", {"late_at": 97}, {}, cpu_ticks({}, processors=3),
             "nothing measured explains it (CPU 3 was not probed over it)", ()),
            ("probes that do not say what span they ran over", {"late_at": 97}, {}, cpu_ticks({}, span=False),
             "nothing measured explains it (CPU 3 was not probed over it)", ()),
            ("probe lines that do not match the header", {"late_at": 97}, {},
             cpu_ticks({}, lines_of=lambda i, line: line.rsplit(" ", 1)[0] if 550 <= i <= 570 else line),
             "nothing measured explains it (CPU 3 was not probed over it)", ()),
            ("a dispatch thread late after the probes ended", {}, {560: {"late": 2500, "took": 30}},
             cpu_ticks({}, until_ms=400), "nothing measured explains it (CPU 0 was not probed over it)", ()),
            ("our callback busy after the probes ended", {}, busy_3000, cpu_ticks({}, until_ms=400),
             f"nothing measured explains it (CPU 0 was not probed over {tick})", ()),
        ]
        for name, host, driver_stalls, probes, words, kinds in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(**host), dispatch_timeline(driver_stalls), probes)
                self.assert_verdict(lines, words, kinds)

    def test_without_a_stand_by_a_late_dispatch_thread_is_its_processors_alone(self):
        lines = self.run_script(host_timeline(), dispatch_timeline({560: {"late": 2500, "took": 30}}),
                                cpu_ticks({560: {0: 2400, 1: 2400}}), env={"HV_DISPATCH_STANDBY_US": "-1"})
        self.assertIn(": a stream thread woken late on its processor alone (CPU 0 itself 2400 us late meanwhile): "
                      "the driver host's dispatch thread finished a callback 2530 us after it was due",
                      self.glitch_line(lines))

    def test_a_glitch_nothing_explains_names_the_errors_the_driver_counted(self):
        counters = "driver: input USB errors {}, output USB errors 0, input data errors {}, underruns 0; now idle{}\n"
        cleared = " (another program cleared the counters during the stream; at least this many)"
        cases = [
            ("errors beside no stall", counters.format(3, 1, ""), {},
             "; the driver counted input USB errors 3, input data errors 1 over the stream"),
            ("errors beside a stall nothing explains", counters.format(3, 0, ""), {560: {"late": 2500, "took": 30}},
             "(the probe of CPU 0 ran on time); the driver counted input USB errors 3 over the stream: "),
            ("counters cleared meanwhile", counters.format(2, 0, cleared), {},
             "; the driver counted at least input USB errors 2 over the stream"),
            ("no errors", counters.format(0, 0, ""), {}, None),
        ]
        for name, report, driver_stalls, words in cases:
            with self.subTest(name):
                glitch = self.glitch_line(self.run_script(host_timeline(), dispatch_timeline(driver_stalls),
                                                          cpu_ticks({}), report=report))
                if words:
                    self.assertIn(words, glitch)
                else:
                    self.assertNotIn("the driver counted", glitch)

    def test_the_driver_hosts_stalls_stand_among_the_actions_with_their_cause(self):
        lines = self.run_script(host_timeline(), dispatch_timeline({560: {"late": 2500, "took": 30},
                                                                   561: {"late": 1800, "took": 30}}))
        stalls = [line for line in lines if "stall of the driver host's dispatch thread" in line]
        self.assertEqual(len(stalls), 1, "late callbacks in a row are one stall")
        self.assertIn("2530 us after it was due", stalls[0])
        self.assertIn("back from its sleep 2500 us after the due time, then 0 us for the clock's lock", stalls[0])
        summary = [line for line in lines if line.startswith("stream time line:")][0]
        self.assertIn("0 stalls of the ASIO host's streaming thread over 2000 us, 1 of the driver host's "
                      "dispatch threads (at most 2530 us late", summary)
        self.assertIn("panel start 1", summary)

    def test_without_the_driver_hosts_time_line_the_verdict_says_so(self):
        lines = self.run_script(host_timeline())
        self.assertIn("the driver host's threads were not recorded", self.glitch_line(lines))
        self.assertNotIn("driver host's dispatch threads (at most", "\n".join(lines))

    def test_what_cannot_be_read_is_left_out(self):
        both = "the processors of both dispatch threads late at once"
        tick_line = f"{START + 97 * PERIOD_S:.6f} 0 97 3 0 40 0"
        cases = [
            ("a glitch line cut short", host_timeline() + "glitch 0 93 10x 25600\n", {}, both),
            ("a dash for a callback's lateness", host_timeline().replace(tick_line, tick_line.replace(" 0 40 ", " - 40 ")),
             {}, both),
            ("a fraction for a callback's time on a processor",
             host_timeline().replace(tick_line, tick_line.replace(" 40 0", " 12.5 0")), {}, both),
            # The driver host reads its settings so: an empty or unreadable one is the default.
            ("the stand-by's delay set empty", host_timeline(), {"HV_DISPATCH_STANDBY_US": ""}, both),
            ("the stand-by's delay set to a fraction", host_timeline(), {"HV_DISPATCH_STANDBY_US": "0.5"}, both),
        ]
        for name, host, env, kind in cases:
            with self.subTest(name):
                lines = self.run_script(host, dispatch_timeline({560: {"late": 2500, "took": 30}}),
                                        cpu_ticks({560: {0: 2400, 1: 2400}}), env=env)
                self.assert_verdict(lines, "the stand-by had not come 2000 us past its own wake-up", (kind,))
        self.assertEqual(self.run_script(None), ["stream time line: no callbacks"])

    def test_a_setting_is_read_as_the_driver_host_reads_it(self):
        """As strtol in base 10, whose number counts only where it fills the text."""
        libc = ctypes.CDLL(None)
        libc.strtol.restype = ctypes.c_long
        libc.strtol.argtypes = (ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int)

        def as_strtol(text, fallback):
            if not text:
                return fallback
            raw = ctypes.create_string_buffer(text.encode())
            end = ctypes.c_char_p()
            value = libc.strtol(raw, ctypes.byref(end), 10)
            return value if ctypes.cast(end, ctypes.c_void_p).value == ctypes.addressof(raw) + len(text) else fallback

        for text in ("", "0.5", "300", " 300", "\t+300", "-1", "300 ", "-", "0x10", "1e3", "3_00", "abc",
                     "99999999999999999999", "-99999999999999999999"):
            with self.subTest(text=text):
                self.assertEqual(stream_timeline.environment_number(text, 500), as_strtol(text, 500))

    def test_an_option_without_its_value_gets_the_usage(self):
        for option in ("--threshold-us", "--cpus", "--driver-host", "--report"):
            with self.subTest(option=option):
                result = subprocess.run([sys.executable, SCRIPT, "timeline", "actions", option], capture_output=True,
                                        text=True, timeout=60, env=clean_environment())
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("usage: stream_timeline.py TIMELINE ACTIONS"), result.stderr)


if __name__ == "__main__":
    unittest.main()
