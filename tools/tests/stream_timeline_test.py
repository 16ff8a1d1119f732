#!/usr/bin/env python3
"""tools/stream_timeline.py: each glitch is matched to the stall of the stream's threads around it
(the ASIO host's streaming thread or the driver host's dispatch threads), or said to be explained
by nothing measured; stalls are set among the actions that came near them."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stream_timeline.py")
START = 1_700_000_000.0
PERIOD_S = 0.005805


def host_timeline(late_at=None, passed_over=None, waited_us=0, late_us=3000):
    """200 callbacks of the ASIO host, one a period, the one at index `late_at` `late_us` late, none
    for period `passed_over` (the driver took it) and the one after it having waited `waited_us`
    for a processor; a glitch taken in by the 100th callback whose output went out with the 95th."""
    lines = ["# time_s run period cpu lateness_us ran_us waited_us"]
    for i in range(201):
        if i == passed_over:
            continue
        late = late_us if i == late_at else 0
        waited = waited_us if passed_over is not None and i == passed_over + 1 else 0
        lines.append(f"{START + i * PERIOD_S + late / 1e6:.6f} 0 {i} 3 {late} 40 {waited}")
    lines.append("glitch 0 93 100 25600")
    return "\n".join(lines) + "\n"


def dispatch_timeline(stalls):
    """The driver host's callbacks, one a millisecond; `stalls` maps a callback's index to its
    (lateness, time taken) in microseconds, then the dispatch thread that ran it where it is not
    the first (0), then how late that thread came back from its sleep where it did not come back
    just for this callback (-1: it ran another one before it)."""
    lines = ["# time_s thread cpu late_us took_us ran_us waited_before_us waited_during_us "
             "woke_late_us lock_us what"]
    for i in range(1200):
        late, took, *rest = stalls.get(i, (50, 20))
        thread = rest[0] if rest else 0
        woke = rest[1] if len(rest) > 1 else late
        lines.append(f"{START + i / 1000 + late / 1e6:.6f} {thread} 5 {late} {took} {took} 0 0 {woke} 0 "
                     f"hv::usb::Bus::Impl::requestTick")
    return "\n".join(lines) + "\n"


def cpu_ticks(late_at):
    """hvcpustalls' lines: the ticks at `late_at` (the driver host's callback indexes) with every one
    of four processors late by the lateness given, or one processor alone where it is given as
    (processor, lateness); each other tick with processor 2 alone late."""
    lines = ["# wall-clock time of the deadline (s), then each processor's lateness (us): cpu0 cpu1 cpu2 cpu3"]
    for i in range(1200):
        late = late_at.get(i)
        lates = [late] * 4 if late else [10, 10, 900, 10]
        if isinstance(late, tuple):
            lates = [10] * 4
            lates[late[0]] = late[1]
        lines.append(f"{START + i / 1000:.6f} " + " ".join(map(str, lates)))
    return "\n".join(lines) + "\n"


def clean_environment():
    """The caller's environment without the system's own settings (HV_...), which the script reads
    and which would change its verdicts."""
    return {name: value for name, value in os.environ.items() if not name.startswith("HV_")}


class GlitchesAndStalls(unittest.TestCase):
    def run_script(self, host, dispatch=None, cpus=None, env=None):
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
            result = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                    env=dict(clean_environment(), **(env or {})))
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout.splitlines()

    def glitch_line(self, lines):
        found = [line for line in lines if line.startswith("glitch at")]
        self.assertEqual(len(found), 1, lines)
        return found[0]

    def test_each_glitch_names_the_stall_around_it_and_what_did_it_or_says_nothing_measured_explains_it(self):
        # Callback 95 of the host runs 0.55 s after the start: the driver host's callback 560 lies
        # inside the glitch's window, its callback 900 well outside it.
        one_cpu = "a stream thread woken late on its processor alone"
        inside = "a stall inside a callback"
        machine = "every processor late at once"
        busy = "other work on the stream thread's processor"
        both = "the processors of both dispatch threads late at once"
        cases = [
            ("the host's own stall", {"late_at": 97}, {}, {},
             "the ASIO host's streaming thread woke 3000 us late", one_cpu),
            # Its output came too late for the driver's 2 ms output lead, although under 2 ms late.
            ("the host's output late for the driver's lead", {"late_at": 97, "late_us": 1600}, {}, {},
             "the ASIO host's streaming thread woke 1600 us late", one_cpu),
            ("the host late within the lead", {"late_at": 97, "late_us": 1300}, {}, {},
             "nothing measured explains it", None),
            # Held off the processors past a whole period: the driver played that period in its place.
            ("a period the host passed over", {"passed_over": 97, "waited_us": 9000}, {}, {},
             "woke 9000 us late: passed over period 97 on CPU 3", busy),
            # Its own processor's probe thread came as late: the machine stopped that processor
            # after the wake-up was queued to it, which the thread counts as waiting.
            ("a period passed over while its processor stalled", {"passed_over": 97, "waited_us": 9000}, {},
             {563: (3, 8000)}, "CPU 3 itself 8000 us late meanwhile", one_cpu),
            ("a period passed over with the host on a processor", {"passed_over": 97}, {}, {},
             "nothing measured explains it", None),
            # The first thread ran it 2500 us late: the stand-by, due 500 us after the timer to
            # take it over, had not come 2000 us later either; its processor stalled too.
            ("a driver host's callback woken late", {}, {560: (2500, 30)}, {},
             "the driver host's dispatch thread finished a callback 2530 us after it was due", both),
            # The stand-by took it over, as it does when the first thread's processor stalls, but
            # came 2000 us past its own wake-up, 500 us after the due time: its processor stalled too.
            ("both dispatch threads woken late", {}, {560: (2500, 30, 1)}, {},
             "the stand-by woke 2000 us past its own wake-up", both),
            ("the first thread late past the stand-by's wake-up", {}, {560: (2500, 30)}, {},
             "the stand-by had not come 2000 us past its own wake-up", both),
            ("the stand-by late in a run of timers it took over", {}, {560: (2500, 30, 1, -1)},
             {}, "the stand-by ran it 2000 us past its own wake-up", both),
            # Back in time, but held up after it by the first thread: one processor's stall.
            ("the stand-by back in time and held up", {}, {560: (2500, 30, 1, 600)}, {},
             "back from its sleep 600 us after the due time", one_cpu),
            ("the stand-by on time for a timer the first thread left", {}, {560: (700, 1500, 1)}, {},
             "finished a callback 2200 us after it was due", inside),
            # Started within the lead, but its work was done too late for the output it sends.
            ("a driver host's callback that took long", {}, {560: (1900, 200)}, {},
             "finished a callback 2100 us after it was due", both),
            ("a driver host's callback whose processor stalled in it", {}, {560: (100, 2500)}, {},
             "finished a callback 2600 us after it was due", inside),
            # The host's period was due while the dispatch thread was stuck in the callback that
            # delivers it: the host came late because of it.
            ("the host late behind a dispatch thread stuck in a callback", {"late_at": 97},
             {561: (100, 3000)}, {}, "the ASIO host's streaming thread woke 3000 us late", inside),
            # Every processor came late at a tick inside the callback's stall: the machine's.
            ("the whole machine stalled", {}, {560: (2500, 30)}, {559: 1200, 560: 2400},
             "every processor 2400 us late or more at once", machine),
            ("a stall far from the glitch", {}, {900: (5000, 30)}, {900: 5000}, "nothing measured explains it", None),
            ("no stall at all", {}, {}, {}, "nothing measured explains it", None),
        ]
        for name, host, driver_stalls, machine_stalls, words, kind in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(**host), dispatch_timeline(driver_stalls),
                                        cpu_ticks(machine_stalls))
                glitch = self.glitch_line(lines)
                self.assertIn(words, glitch)
                summary = f"glitches beside a stall of a stream thread: {int(kind is not None)} of 1"
                if kind:
                    self.assertIn(f": {kind}", glitch)
                    summary += f" ({kind} 1)"
                self.assertEqual(lines[-1], summary)

    def test_without_a_stand_by_a_late_dispatch_thread_is_its_processors_alone(self):
        lines = self.run_script(host_timeline(), dispatch_timeline({560: (2500, 30)}), cpu_ticks({}),
                                env={"HV_DISPATCH_STANDBY_US": "-1"})
        self.assertIn(": a stream thread woken late on its processor alone: the driver host's dispatch "
                      "thread finished a callback 2530 us after it was due", self.glitch_line(lines))

    def test_the_driver_hosts_stalls_stand_among_the_actions_with_their_cause(self):
        lines = self.run_script(host_timeline(), dispatch_timeline({560: (2500, 30), 561: (1800, 30)}))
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


if __name__ == "__main__":
    unittest.main()
