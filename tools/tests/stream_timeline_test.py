#!/usr/bin/env python3
"""tools/stream_timeline.py: each glitch is matched to the stall of the stream's threads around it
(the ASIO host's streaming thread or the driver host's dispatch threads), or said to be explained
by nothing measured; stalls are set among the actions that came near them."""
import os
import subprocess
import sys
import tempfile
import unittest

from clean_environment import clean_environment

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stream_timeline.py")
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


def cpu_ticks(late_at):
    """hvcpustalls' lines: the ticks at `late_at` (milliseconds, as the driver host's callbacks are
    due) with every one of four processors late by the lateness given, or those given late
    ({processor: lateness}); each other tick with processor 2, which none of the stream's threads
    runs on, alone late."""
    lines = ["# probes at real-time priority 31",
             "# wall-clock time of the deadline (s), then each processor's lateness (us): cpu0 cpu1 cpu2 cpu3"]
    for i in range(1200):
        late = late_at.get(i)
        lates = [late] * 4 if late else [10, 10, 900, 10]
        if isinstance(late, dict):
            lates = [late.get(cpu, 10) for cpu in range(4)]
        lines.append(f"{START + i / 1000:.6f} " + " ".join(map(str, lates)))
    return "\n".join(lines) + "\n"


class GlitchesAndStalls(unittest.TestCase):
    def run_script(self, host, dispatch=None, cpus=None, env=None, report=None):
        with tempfile.TemporaryDirectory(prefix="hvtimeline-") as folder:
            paths = {name: os.path.join(folder, name) for name in ("timeline", "actions", "dispatch")}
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
                glitch = self.glitch_line(lines)
                self.assertIn(words, glitch)
                summary = f"glitches beside a stall of a stream thread: {int(kind is not None)} of 1"
                if kind:
                    self.assertIn(f": {kind}", glitch)
                    summary += f" ({kind} 1)"
                self.assertEqual(lines[-1], summary)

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

    def test_an_option_without_its_value_gets_the_usage(self):
        for option in ("--threshold-us", "--cpus", "--driver-host", "--report"):
            with self.subTest(option=option):
                result = subprocess.run([sys.executable, SCRIPT, "timeline", "actions", option], capture_output=True,
                                        text=True, timeout=60, env=clean_environment())
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("usage: stream_timeline.py TIMELINE ACTIONS"), result.stderr)


if __name__ == "__main__":
    unittest.main()
