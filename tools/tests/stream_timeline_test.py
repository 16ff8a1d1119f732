#!/usr/bin/env python3
"""tools/stream_timeline.py: each glitch is matched to the stall of the stream's threads around it
(the ASIO host's streaming thread or the driver host's dispatch threads), or said to be explained
by nothing measured; stalls are set among the actions that came near them."""
import ctypes
import os
import re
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


def host_timeline(late_at=None, passed_over=None, waited_us=0, late_us=3000, ran_us=40, cpus=None, usual_ran=40,
                  callbacks=None):
    """200 callbacks of the ASIO host on CPU 3 (or the processor `cpus` gives by index), one a
    period, each `usual_ran` on a processor, the one at index `late_at` `late_us` late, then
    `ran_us` on a processor (the time line counts it in the line after), none for period
    `passed_over` (the driver took it) and the one after it (or else the late one) having waited
    `waited_us` for a processor, or as `callbacks` gives them by index (late, ran); a glitch taken
    in by the 100th callback whose output went out with the 95th."""
    lines = ["# time_s run period cpu lateness_us ran_us waited_us"]
    callbacks = callbacks or {}
    for i in range(201):
        if i == passed_over:
            continue
        late = callbacks.get(i, {}).get("late", late_us if i == late_at else 0)
        ran = ran_us if late_at is not None and i == late_at + 1 else usual_ran
        ran = callbacks.get(i - 1, {}).get("ran", ran)
        waited = waited_us if i == (late_at if passed_over is None else passed_over + 1) else 0
        cpu = (cpus or {}).get(i, 3)
        lines.append(f"{START + i * PERIOD_S + late / 1e6:.6f} 0 {i} {cpu} {late} {ran} {waited}")
    lines.append("glitch 0 93 100 25600")
    return "\n".join(lines) + "\n"


def dispatch_timeline(stalls):
    """The driver host's callbacks, one due each millisecond, 50 us late and 20 us long, run by the
    first dispatch thread on CPU 0, but the one due at 10 ms, which the stand-by ran on CPU 1.
    `stalls` maps a callback's due time in milliseconds (one off the grid adds a callback) to what
    it changes: late, took (its time on a processor as well, unless ran says otherwise), before
    and during (its waits for a processor before and inside it), thread (1: the stand-by, on CPU
    1), cpu (else the thread's), woke (how late its thread came back from its sleep: as late as it
    started, or -1: it ran another one first), lock (how long it then waited for the clock's lock)
    and what."""
    lines = ["# time_s thread cpu late_us took_us ran_us waited_before_us waited_during_us "
             "woke_late_us lock_us what"]
    standby = {10: {"late": 600, "thread": 1}}
    for due in sorted(set(range(1200)) | set(stalls)):
        record = {"late": 50, "took": 20, "thread": 0, "during": 0,
                  "what": "hv::usb::Bus::Impl::requestTick", **standby.get(due, {}), **stalls.get(due, {})}
        late, took, thread = record["late"], record["took"], record["thread"]
        ran, woke, cpu = record.get("ran", took), record.get("woke", late), record.get("cpu", thread)
        lines.append(f"{START + due / 1000 + late / 1e6:.6f} {thread} {cpu} {late} {took} {ran} "
                     f"{record.get('before', 0)} {record['during']} {woke} {record.get('lock', 0)} {record['what']}")
    return "\n".join(lines) + "\n"


def cpu_ticks(late_at, priority="# probes at real-time priority 31", until_ms=1199, processors=4, lines_of=None,
              span=True, span_ms=None, names=None):
    """hvcpustalls' output: its header (the probes' priority line as given, the span from the start
    to `span_ms` (else `until_ms`; a pair: from the first to the last) unless `span` is false, the
    processors 0 to `processors` - 1 or the column names given), then the ticks to `until_ms`,
    those at `late_at` (milliseconds, as the driver host's callbacks are due) with every processor
    late by the lateness given, or those given late ({processor: lateness}); each other hundredth
    tick, far from the glitch, with processor 2, which none of the stream's threads runs on, alone
    late; `lines_of` rewrites the ticks' lines (tick, line)."""
    lines = [priority] if priority else []
    first_ms, last_ms = span_ms if isinstance(span_ms, tuple) else (0, span_ms or until_ms)
    if span:
        lines.append(f"# probed from {START + first_ms / 1000:.6f} to {START + last_ms / 1000:.6f} (wall-clock s)")
    lines += ["# wall-clock time of the deadline (s), then each processor's lateness (us): "
              + " ".join(names or (f"cpu{cpu}" for cpu in range(processors)))]
    for i in range(until_ms + 1):
        late = late_at.get(i)
        lates = [late] * processors if late else [900 if cpu == 2 and i % 100 == 0 else 10 for cpu in range(processors)]
        if isinstance(late, dict):
            lates = [late.get(cpu, 10) for cpu in range(processors)]
        line = f"{START + i / 1000:.6f} " + " ".join(map(str, lates))
        lines.append(lines_of(i, line) if lines_of else line)
    return "\n".join(lines) + "\n"


# The verdict's kinds of cause, and the callback the driver host's time lines name.
ONE_CPU = "a stream thread woken late on its processor alone"
SOME_CPUS = "a stream thread woken late on its processor, others late too"
INSIDE = "a stall inside a callback"
MACHINE = "every processor late at once"
BUSY = "other work on the stream thread's processor"
BOTH = "the processors of both dispatch threads late at once"
BLOCKED = "our own callback blocked"
OWN_WORK = "our own work in a callback"
OWN_OR_MACHINE = "our own work or the machine"
BRIEFLY = "a stream thread woken late on its processor, others only briefly"
ONE_PROBED = "a stream thread woken late on its processor, the only one probed"
LOCKED = "our own clock's lock"
TELL_APART = "run with --cpu-probes to tell them apart"
NO_STEAL = "this machine does not report time taken from it"
WOKEN_UNPROBED = "woken late: the machine or other work on its processor (not probed)"
HELD_UNPROBED = "kept off its processor: the machine or other work on it (not probed)"
TICK = "hv::usb::Bus::Impl::requestTick"
ACTIONS = f"{START + 0.5:.6f} panel start: settings\n"
# The driver host's callback due at 560 ms late past the stand-by's wake-up with both dispatch
# threads' processors (dispatch_timeline({560: {"late": 2500, "took": 30}}) beside
# cpu_ticks({560: {0: 2400, 1: 2400}})): what the verdict says of it.
STANDBY_LATE = (f"{BOTH}: {TICK} at 0.562 s: the stand-by had not come 2000 us past its own wake-up; CPU 0 2400 us "
                "late, CPU 1 2400 us; 2400 us of the stall",)
# A file's content that makes a folder of its path.
FOLDER = object()


def write_input(path, content):
    """Writes a file the script reads: text, bytes, or a folder in its place (FOLDER)."""
    if content is FOLDER:
        os.mkdir(path)
        return
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode())


# The machine the verdict is read on, as /proc shows it (cpuinfo's flags, stat's first line): one
# that counts the time its host takes away, a virtual one that does not, and one of its own.
CPUINFO = "processor\t: 0\nflags\t\t: fpu vme {}sse2\n"
STAT = "cpu  127398 0 57014 107239 519 0 615 {} 0 0\ncpu0 1 0 1 1 0 0 0 0 0 0\n"
STEAL_REPORTED = {"cpuinfo": CPUINFO.format("hypervisor "), "stat": STAT.format(301)}
STEAL_UNREPORTED = {"cpuinfo": CPUINFO.format("hypervisor "), "stat": STAT.format(0)}
BARE = {"cpuinfo": CPUINFO.format(""), "stat": STAT.format(0)}
GLITCH = "glitch at 0.58 s (input sample 25600)"
# A period passed over: the window's last callback, the 100th counted, is that of period 101.
PASSED_OVER = "glitch at 0.59 s (input sample 25600)"


class GlitchesAndStalls(unittest.TestCase):
    def run_script(self, host, dispatch=None, cpus=None, env=None, report=None, actions=ACTIONS, status=0,
                   machine=STEAL_REPORTED):
        """The script's output lines over the files given (None: none) on the machine given, after
        its exit `status` without a traceback."""
        with tempfile.TemporaryDirectory(prefix="hvtimeline-") as folder:
            paths = {name: os.path.join(folder, name) for name in ("timeline", "actions")}
            command = [sys.executable, SCRIPT, paths["timeline"], paths["actions"]]
            proc = os.path.join(folder, "proc")
            os.mkdir(proc)
            for name, content in machine.items():
                write_input(os.path.join(proc, name), content)
            command += ["--proc", proc]
            inputs = {"timeline": host, "actions": actions, "--driver-host": dispatch, "--cpus": cpus,
                      "--report": report}
            for option, content in inputs.items():
                if content is None:
                    continue
                path = paths.get(option) or os.path.join(folder, option.strip("-"))
                write_input(path, content)
                if option.startswith("--"):
                    command += [option, path]
            result = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                    env=dict(clean_environment(), **(env or {})))
            self.assertEqual(result.returncode, status, result.stderr)
            self.assertNotIn("Traceback", result.stderr)
            return result.stdout.splitlines()

    def glitch(self, lines):
        """The one glitch's lines: its own, then those about it."""
        found = [i for i, line in enumerate(lines) if line.startswith("glitch at")]
        self.assertEqual(len(found), 1, lines)
        block = [lines[found[0]]]
        for line in lines[found[0] + 1:]:
            if not line.startswith("  "):
                break
            block.append(line)
        return block

    def glitch_line(self, lines):
        """The one glitch's lines as one text."""
        return "\n".join(self.glitch(lines))

    def causes(self, lines):
        """The glitch's line and its causes (what it says where nothing measured explains it),
        without the stalls beside them."""
        block = self.glitch(lines)
        return [block[0]] + [line[4:] if line.startswith("  - ") else line[2:] for line in block[1:]
                             if not line.startswith("  stall: ")]

    def test_each_glitch_names_the_stall_around_it_and_what_did_it_or_says_nothing_measured_explains_it(self):
        # Callback 97 of the host is due 0.563 s after the start; the driver host's callback due at
        # 560 ms lies inside the glitch's window, the one at 900 ms well outside it. A machine's
        # cause needs the probes of the processors over the stall's span; ours names the callback.
        # A callback of 2.45 ms started just before the tick due at 560 ms, which waits for it.
        holder = {559.95: {"late": 0, "took": 2450, "what": "hv::usb::Bus::Impl::completeInput"}}
        both_late = {560: {0: 2400, 1: 2400}}
        cases = [
            # The ASIO host's thread.
            ("the host woken late while its processor stalled", {"late_at": 97}, {}, {563: {3: 3000}},
             ("a stream thread woken late on its processor alone: the ASIO host's callback at period 97: CPU 3 "
              "itself 3000 us late meanwhile; 2915 us of the stall",), (ONE_CPU,)),
            ("the host woken late while its processor's probe ran on time", {"late_at": 97}, {}, {},
             ("nothing measured explains 3000 us of the ASIO host's callback at period 97: the probe of CPU 3 ran "
              "on time",), ()),
            # Its output came too late for the driver's 2 ms output lead, although under 2 ms late;
            # without hvcpustalls' output nothing tells the machine's stall from other work.
            ("the host's output late for the driver's lead, without probes",
             {"late_at": 97, "late_us": 1300, "ran_us": 300}, {}, None,
             ("woken late: the machine or other work on its processor (not probed): the ASIO host's callback at "
              "period 97: 1300 us late on CPU 3, waited 0 us for a processor; run with --cpu-probes to tell them "
              "apart; 1300 us of the stall",), (WOKEN_UNPROBED,)),
            ("the host late within the lead", {"late_at": 97, "late_us": 1300}, {}, {},
             ("measured: the ASIO host's streaming thread woke at most 1300 us late around it, the driver host's "
              "dispatch thread at most 70 us",), ()),
            ("the host on time after running long itself", {"late_at": 97, "late_us": 0, "ran_us": 1600}, {}, {},
             ("our own work in a callback: the ASIO host's buffer switch at period 97: ran 1600 us on CPU 3; the "
              "probe of CPU 3 ran on time inside it; 1600 us of the stall",), (OWN_WORK,)),
            ("the host running long while its processor stalled", {"late_at": 97, "late_us": 0, "ran_us": 1600},
             {}, {563: {3: 1600}},
             ("a stall inside a callback: the ASIO host's buffer switch at period 97: CPU 3 itself 1600 us late "
              "inside it; 1515 us of the stall",), (INSIDE,)),
            # Held off the processors past a whole period: the driver played that period in its place.
            ("a period the host passed over", {"passed_over": 97, "waited_us": 9000}, {}, {},
             ("other work on the stream thread's processor: the ASIO host's callback at period 98: waited 9000 us "
              "for CPU 3, whose probe ran on time; 9000 us of the stall",), (BUSY,), PASSED_OVER),
            # Its own processor's probe thread came as late: the machine stopped that processor
            # after the wake-up was queued to it, which the thread counts as waiting.
            ("a period passed over while its processor stalled", {"passed_over": 97, "waited_us": 9000}, {},
             {560: {3: 9000}},
             ("a stream thread woken late on its processor alone: the ASIO host's callback at period 98: CPU 3 "
              "itself 9000 us late meanwhile; 8890 us of the stall",), (ONE_CPU,),
             PASSED_OVER),
            ("a period passed over with the host on a processor", {"passed_over": 97}, {}, {},
             ("measured: the ASIO host's streaming thread woke at most 0 us late around it, the driver host's "
              "dispatch thread at most 70 us",), (), PASSED_OVER),
            # A dispatch callback long in itself.
            ("a callback blocked in our own code", {}, {560: {"late": 100, "took": 3000, "ran": 100}}, {},
             (f"our own callback blocked: {TICK} at 0.560 s: ran 100 us of its 3000 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 3000 us of the stall",), (BLOCKED,)),
            # Its processor's time taken by the machine does not count as the thread's run.
            ("a callback whose processor stalled in it", {}, {560: {"late": 100, "took": 2500, "ran": 100}},
             {560: {0: 2500}},
             (f"a stall inside a callback: {TICK} at 0.560 s: CPU 0 itself 2500 us late inside it; 2400 us of the "
              "stall",), (INSIDE,)),
            ("a callback that ran long", {}, {560: {"late": 100, "took": 2500}}, {},
             (f"our own work in a callback: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 2500 us of the stall",), (OWN_WORK,)),
            ("a callback that waited for its processor", {},
             {560: {"late": 100, "took": 2500, "ran": 200, "during": 2200}}, {},
             (f"other work on the stream thread's processor: {TICK} at 0.560 s: waited 2200 us for CPU 0 inside it, "
              "whose probe ran on time; 2500 us of the stall",), (BUSY,)),
            # The time line tells our own block and our own work without the probes.
            ("a callback blocked, without probes", {}, {560: {"late": 100, "took": 3000, "ran": 100}}, None,
             (f"our own callback blocked: {TICK} at 0.560 s: ran 100 us of its 3000 us, waited 0 us for a "
              "processor; 3000 us of the stall",), (BLOCKED,)),
            ("a callback that ran long, without probes", {}, {560: {"late": 100, "took": 2500}}, None,
             (f"our own work in a callback: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; 2500 us of the stall",), (OWN_WORK,)),
            ("a callback kept off its processor, without probes", {},
             {560: {"late": 100, "took": 2500, "ran": 200, "during": 2200}}, None,
             (f"kept off its processor: the machine or other work on it (not probed): {TICK} at 0.560 s: waited "
              "2200 us for CPU 0 inside it; run with --cpu-probes to tell them apart; 2500 us of the stall",),
             (HELD_UNPROBED,)),
            ("a dispatch thread woken late, without probes", {}, {560: {"late": 2500, "took": 30}}, None,
             (f"woken late: the machine or other work on its processor (not probed): {TICK} at 0.562 s: 2500 us "
              "late on CPU 0, waited 0 us for a processor; run with --cpu-probes to tell them apart; 2500 us of the "
              "stall",),
             (WOKEN_UNPROBED,)),
            # The host's period was due while the dispatch thread was stuck in the callback that
            # delivers it: the host came late because of it.
            ("the host late behind a dispatch thread stuck in a callback", {"late_at": 97},
             {562: {"late": 100, "took": 3000}}, {},
             (f"our own work in a callback: {TICK} at 0.562 s: ran 3000 us of its 3000 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; it held up the ASIO host's callback at period "
              "97 2015 us; 3000 us of the stall",), (OWN_WORK,)),
            # Its own previous buffer switch ran past the next period: the next came late behind it.
            ("the host late behind its own buffer switch", {"callbacks": {96: {"ran": 8000}, 97: {"late": 2300}}}, {},
             {},
             ("our own work in a callback: the ASIO host's buffer switch at period 96: ran 8000 us on CPU 3; the "
              "probe of CPU 3 ran on time inside it; it held up the ASIO host's callback at period 97 2195 us; 8000 "
              "us of the stall",), (OWN_WORK,)),
            ("the host late behind its own buffer switch, without probes",
             {"callbacks": {96: {"ran": 8000}, 97: {"late": 2300}}}, {}, None,
             ("our own work in a callback: the ASIO host's buffer switch at period 96: ran 8000 us on CPU 3; it "
              "held up the ASIO host's callback at period 97 2195 us; 8000 us of the stall",), (OWN_WORK,)),
            # A dispatch callback started late.
            ("the first thread's timer late behind its own callback", {}, {**holder, 560: {"late": 2500, "woke": -1}},
             {},
             ("our own work in a callback: hv::usb::Bus::Impl::completeInput at 0.560 s: ran 2450 us of its 2450 "
              f"us, waited 0 us for a processor; the probe of CPU 0 ran on time inside it; it held up {TICK} 2400 "
              "us; 2450 us of the stall",), (OWN_WORK,)),
            ("the stand-by back in time and held up by the first thread's callback", {},
             {**holder, 560: {"late": 2500, "thread": 1, "woke": 600}}, {},
             ("our own work in a callback: hv::usb::Bus::Impl::completeInput at 0.560 s: ran 2450 us of its 2450 "
              f"us, waited 0 us for a processor; the probe of CPU 0 ran on time inside it; it held up {TICK} 2400 "
              "us; 2450 us of the stall",), (OWN_WORK,)),
            ("the first thread late past the stand-by's wake-up, both processors stalled", {},
             {560: {"late": 2500, "took": 30}}, both_late,
             (f"the processors of both dispatch threads late at once: {TICK} at 0.562 s: the stand-by had not come "
              "2000 us past its own wake-up; CPU 0 2400 us late, CPU 1 2400 us; 2400 us of the stall",), (BOTH,)),
            # The stand-by took it over, as it does when the first thread's processor stalls, but
            # came 2000 us past its own wake-up, 500 us after the due time.
            ("both dispatch threads woken late", {}, {560: {"late": 2500, "took": 30, "thread": 1}}, both_late,
             (f"the processors of both dispatch threads late at once: {TICK} at 0.562 s: the stand-by woke 2000 us "
              "past its own wake-up; CPU 1 2400 us late, CPU 0 2400 us; 2400 us of the stall",), (BOTH,)),
            ("the stand-by late in a run of timers it took over", {},
             {560: {"late": 2500, "took": 30, "thread": 1, "woke": -1}}, both_late,
             (f"the processors of both dispatch threads late at once: {TICK} at 0.562 s: the stand-by ran it 2000 "
              "us past its own wake-up; CPU 1 2400 us late, CPU 0 2400 us; 2400 us of the stall",), (BOTH,)),
            ("the first thread late while its processor alone stalled", {}, {560: {"late": 2500, "took": 30}},
             {560: {0: 2400}},
             (f"a stream thread woken late on its processor alone: {TICK} at 0.562 s: CPU 0 itself 2400 us late "
              "meanwhile; 2400 us of the stall",), (ONE_CPU,)),
            ("the first thread late while every probe ran on time", {}, {560: {"late": 2500, "took": 30}}, {},
             (f"nothing measured explains 2500 us of {TICK} at 0.562 s: the probe of CPU 0 ran on time",), ()),
            # Every processor came late at a tick inside the callback's stall, or from just before it.
            ("the whole machine stalled", {}, {560: {"late": 2500, "took": 30}}, {559: 1200, 560: 2400},
             (f"every processor late at once: {TICK} at 0.562 s: every processor 2400 us late or more at once; 2400 "
              "us of the stall",), (MACHINE,)),
            ("the whole machine stalled as the callback was due", {}, {560: {"late": 2500, "took": 30}},
             {559: 3000},
             (f"every processor late at once: {TICK} at 0.562 s: every processor 3000 us late or more at once; 2000 "
              "us of the stall",), (MACHINE,)),
            ("a stall far from the glitch", {}, {900: {"late": 5000, "took": 30}}, {900: 5000},
             ("measured: the ASIO host's streaming thread woke at most 0 us late around it, the driver host's "
              "dispatch thread at most 70 us",), ()),
            ("no stall at all", {}, {}, {},
             ("measured: the ASIO host's streaming thread woke at most 0 us late around it, the driver host's "
              "dispatch thread at most 70 us",), ()),
        ]
        for name, host, driver_stalls, machine_stalls, causes, kinds, *glitch in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(**host), dispatch_timeline(driver_stalls),
                                        None if machine_stalls is None else cpu_ticks(machine_stalls))
                self.assert_verdict(lines, causes, kinds, *glitch)

    def assert_verdict(self, lines, causes, kinds, glitch=GLITCH):
        """The glitch's lines say its time and exactly `causes` (else what nothing measured
        explains), of `kinds` (in the summary's order), which the summary counts, with the hint
        the causes give where only the probes would tell them apart."""
        self.assertEqual(self.causes(lines), [f"{glitch}:" if kinds else f"{glitch}: nothing measured explains it",
                                              *causes])
        summary = f"glitches beside a stall of a stream thread: {int(bool(kinds))} of 1"
        if kinds:
            hint = ""
            if any(TELL_APART in cause for cause in causes):
                hint = "; " + f"{NO_STEAL}: " * any(NO_STEAL in cause for cause in causes) + TELL_APART
            summary += " (" + ", ".join(f"{kind} 1" for kind in kinds) + hint + ")"
        self.assertEqual(lines[-1], summary)

    def test_the_machine_explains_what_probes_above_the_stream_saw_over_the_stall_no_more(self):
        busy_3000 = {560: {"late": 0, "took": 3000}}
        busy_5000 = {560: {"late": 0, "took": 5000}}
        cases = [
            # Probes below a thread of ours are held up by it: their lateness is no machine's.
            ("our callback busy, the probes at no real-time priority", {}, busy_3000,
             cpu_ticks({560: {0: 2900}}, priority="# probes at no real-time priority"),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 3000 us of its 3000 us, waited 0 us for a "
              "processor; CPU 0 2900 us late, but the probes ran at no real-time priority, not above the stream's "
              "threads, which can hold them up; 3000 us of the stall",), (OWN_WORK,)),
            ("our callback busy, probes that do not name their priority", {}, busy_3000,
             cpu_ticks({560: {0: 2900}}, priority=None),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 3000 us of its 3000 us, waited 0 us for a "
              "processor; CPU 0 2900 us late, but the probes ran at a priority they do not name, not above the "
              "stream's threads, which can hold them up; 3000 us of the stall",),
             (OWN_WORK,)),
            ("our callback busy, the probes at the dispatch threads' priority", {}, busy_3000,
             cpu_ticks({560: {0: 2900}}, priority="# probes at real-time priority 21"),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 3000 us of its 3000 us, waited 0 us for a "
              "processor; CPU 0 2900 us late, but the probes ran at real-time priority 21, not above the stream's "
              "threads, which can hold them up; 3000 us of the stall",), (OWN_WORK,)),
            ("the host woken late, the probes at no real-time priority", {"late_at": 97}, {},
             cpu_ticks({563: {3: 3000}}, priority="# probes at no real-time priority"),
             ("nothing measured explains 3000 us of the ASIO host's callback at period 97: CPU 3 3000 us late, 2915 "
              "us of it over the stall, but the probes ran at no real-time priority, not above the stream's "
              "threads, which can hold them up",),
             ()),
            # The same probes above the stream's threads: the machine's.
            ("our callback's processor stalled inside it", {}, busy_3000, cpu_ticks({560: {0: 2900}}),
             (f"a stall inside a callback: {TICK} at 0.560 s: CPU 0 itself 2900 us late inside it; 2900 us of the "
              "stall",), (INSIDE,)),
            # A small share of the machine's against a larger stall of our own.
            ("every processor a little late inside our long callback", {}, busy_5000, cpu_ticks({562: 600}),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 5000 us of its 5000 us, waited 0 us for a "
              "processor; the machine's share: every processor 600 us late at once; 4400 us of the stall",),
             (OWN_WORK,)),
            ("its processor a little late inside our long callback", {}, busy_5000, cpu_ticks({562: {0: 600}}),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 5000 us of its 5000 us, waited 0 us for a "
              "processor; the machine's share: CPU 0 600 us late; 4400 us of the stall",), (OWN_WORK,)),
            ("the host on time after its own work, its processor a little late",
             {"late_at": 97, "late_us": 0, "ran_us": 1600}, {}, cpu_ticks({564: {3: 510}}),
             ("our own work in a callback: the ASIO host's buffer switch at period 97: ran 1600 us on CPU 3; the "
              "machine's share: CPU 3 510 us late; 1090 us of the stall",),
             (OWN_WORK,)),
            ("a dispatch thread late far past what every processor's lateness covers", {},
             {560: {"late": 2500, "took": 30}}, cpu_ticks({560: 600}),
             (f"nothing measured explains 1900 us of {TICK} at 0.562 s: the machine's share: every processor 600 us "
              "late at once",), ()),
            # Two causes in the window: each is named.
            ("the host's processor stalled while our callback was blocked", {"late_at": 97, "late_us": 1600},
             {560: {"late": 0, "took": 5000, "ran": 100}}, cpu_ticks({563: {3: 1600}}),
             (f"our own callback blocked: {TICK} at 0.560 s: ran 100 us of its 5000 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 5000 us of the stall",
              "a stream thread woken late on its processor alone: the ASIO host's callback at period 97: CPU 3 "
              "itself 1600 us late meanwhile; 1515 us of the stall",), (ONE_CPU, BLOCKED)),
            # Where no probe ran, nothing is said to have run on time: the verdict is the time line's
            # own, as without the probes.
            ("the host late after the probes ended", {"late_at": 97}, {}, cpu_ticks({}, until_ms=400),
             ("woken late: the machine or other work on its processor (not probed): the ASIO host's callback at "
              "period 97: 3000 us late on CPU 3, waited 0 us for a processor; CPU 3 was not probed over it; 3000 us "
              "of the stall",),
             (WOKEN_UNPROBED,)),
            ("the host late on a processor not probed", {"late_at": 97}, {}, cpu_ticks({}, processors=3),
             ("woken late: the machine or other work on its processor (not probed): the ASIO host's callback at "
              "period 97: 3000 us late on CPU 3, waited 0 us for a processor; CPU 3 was not probed over it; 3000 us "
              "of the stall",), (WOKEN_UNPROBED,)),
            ("probes that do not say what span they ran over", {"late_at": 97}, {}, cpu_ticks({}, span=False),
             ("woken late: the machine or other work on its processor (not probed): the ASIO host's callback at "
              "period 97: 3000 us late on CPU 3, waited 0 us for a processor; CPU 3 was not probed over it; 3000 us "
              "of the stall",), (WOKEN_UNPROBED,)),
            ("probe lines that do not match the header", {"late_at": 97}, {},
             cpu_ticks({}, lines_of=lambda i, line: line.rsplit(" ", 1)[0] if 550 <= i <= 570 else line),
             ("woken late: the machine or other work on its processor (not probed): the ASIO host's callback at "
              "period 97: 3000 us late on CPU 3, waited 0 us for a processor; CPU 3 was not probed over it; 3000 us "
              "of the stall",), (WOKEN_UNPROBED,)),
            ("a dispatch thread late after the probes ended", {}, {560: {"late": 2500, "took": 30}},
             cpu_ticks({}, until_ms=400),
             (f"woken late: the machine or other work on its processor (not probed): {TICK} at 0.562 s: 2500 us "
              "late on CPU 0, waited 0 us for a processor; CPU 0 was not probed over it; 2500 us of the stall",),
             (WOKEN_UNPROBED,)),
            ("our callback busy after the probes ended", {}, busy_3000, cpu_ticks({}, until_ms=400),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 3000 us of its 3000 us, waited 0 us for a "
              "processor; CPU 0 was not probed over it; 3000 us of the stall",), (OWN_WORK,)),
        ]
        for name, host, driver_stalls, probes, causes, kinds in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(**host), dispatch_timeline(driver_stalls), probes)
                self.assert_verdict(lines, causes, kinds)

    def test_each_part_of_a_stall_is_weighed_on_its_own_evidence_where_and_when_the_thread_was(self):
        """A stall is its thread's wait to start (on the processor it waited on) and its callback's
        work (on the one it ran on); a probe covers only the time it was late within either."""
        # Started 100 us late, then 5000 us of its own work.
        long_work = {560: {"late": 100, "took": 5000}}
        woken_late = {560: {"late": 2500, "took": 30}}
        # The host's callbacks on CPU 5, the late one woken on CPU 4.
        moved = {"late_at": 97, "late_us": 5000, "waited_us": 5000,
                 "cpus": {i: 4 if i == 97 else 5 for i in range(201)}}
        cases = [
            # A probe late before the callback began covers only the 100 us it reaches into it.
            ("a processor's stall that ended as our callback began", {}, long_work, cpu_ticks({557: {0: 3200}}),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 5000 us of its 5000 us, waited 0 us for a "
              "processor; the machine's share: CPU 0 3200 us late, 100 us of it over the stall; 4900 us of the "
              "stall",), (OWN_WORK,)),
            ("every processor's stall that ended as our callback began", {}, long_work, cpu_ticks({557: 3200}),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 5000 us of its 5000 us, waited 0 us for a "
              "processor; the machine's share: every processor 3200 us late at once, 100 us of it over the stall; "
              "4900 us of the stall",), (OWN_WORK,)),
            # Its processor was back on time 2.4 ms before the thread started.
            ("a dispatch thread woken late after its processor's stall", {}, woken_late, cpu_ticks({555: {0: 5100}}),
             (f"nothing measured explains 2400 us of {TICK} at 0.562 s: the machine's share: CPU 0 5100 us late, "
              "100 us of it over the stall",),
             ()),
            # The thread waited on its previous callback's processor, whatever it ran on after.
            ("the host waited on a processor that stalled and ran on another", moved, {},
             cpu_ticks({563: {5: 5000}}, processors=6),
             ("a stream thread woken late on its processor alone: the ASIO host's callback at period 97: CPU 5 "
              "itself 5000 us late meanwhile; 4915 us of the stall",), (ONE_CPU,)),
            ("the host waited on a processor whose probe ran on time", moved, {},
             cpu_ticks({563: {4: 5000}}, processors=6),
             ("other work on the stream thread's processor: the ASIO host's callback at period 97: waited 5000 us "
              "for CPU 5, whose probe ran on time; 5000 us of the stall",), (BUSY,)),
            ("the host woken late while other processors stalled with its own", {"late_at": 97}, {},
             cpu_ticks({563: {3: 3100, 1: 3100}}),
             (f"{SOME_CPUS}: the ASIO host's callback at period 97: CPU 3 itself 3100 us late meanwhile; others late "
              "meanwhile: CPU 1 for 3000 us; 3000 us of the stall",), (SOME_CPUS,)),
            # The host's time on a processor belongs to its previous callback: the buffer switch is
            # weighed over its own span, not over the wait before the next one.
            ("the host's long buffer switch, its processor on time then", {"late_at": 96, "late_us": 0, "ran_us": 1600},
             {}, cpu_ticks({561: {3: 2000}}),
             ("our own work in a callback: the ASIO host's buffer switch at period 96: ran 1600 us on CPU 3; the "
              "probe of CPU 3 ran on time inside it; 1600 us of the stall",), (OWN_WORK,)),
            ("the host's long buffer switch while its processor stalled", {"late_at": 96, "late_us": 0, "ran_us": 1600},
             {}, cpu_ticks({557: {3: 1700}}),
             ("a stall inside a callback: the ASIO host's buffer switch at period 96: CPU 3 itself 1700 us late "
              "inside it; 1420 us of the stall",), (INSIDE,)),
            # Late and long: the wait and the work each named, with its share.
            ("a callback late behind its processor's stall, then long in its own work", {},
             {560: {"late": 2500, "took": 2600}}, cpu_ticks({560: {0: 2500}}),
             (f"a stream thread woken late on its processor alone: {TICK} at 0.562 s: CPU 0 itself 2500 us late "
              "meanwhile; 2500 us of the stall",
              f"our own work in a callback: {TICK} at 0.562 s: ran 2600 us of its 2600 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 2600 us of the stall",), (ONE_CPU, OWN_WORK)),
            ("a callback late behind a stall that ended just before it, then long in its own work", {},
             {560: {"late": 2500, "took": 2600}}, cpu_ticks({559: {0: 3400}}),
             (f"a stream thread woken late on its processor alone: {TICK} at 0.562 s: CPU 0 itself 3400 us late "
              "meanwhile; 2400 us of the stall",
              f"our own work in a callback: {TICK} at 0.562 s: ran 2600 us of its 2600 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 2600 us of the stall",), (ONE_CPU, OWN_WORK)),
            ("a callback behind every processor, then blocked", {}, {560: {"late": 3000, "took": 2100, "ran": 50}},
             cpu_ticks({560: 3000}),
             (f"every processor late at once: {TICK} at 0.563 s: every processor 3000 us late or more at once; 3000 "
              "us of the stall",
              f"our own callback blocked: {TICK} at 0.563 s: ran 50 us of its 2100 us, waited 0 us for a processor; "
              "the probe of CPU 0 ran on time inside it; 2100 us of the stall",), (MACHINE, BLOCKED)),
            # The machine covers half of a callback: the rest is ours, and named.
            ("a callback half stalled by its processor, the rest blocked", {},
             {560: {"late": 0, "took": 4000, "ran": 100}}, cpu_ticks({560: {0: 2200}}),
             (f"a stall inside a callback: {TICK} at 0.560 s: CPU 0 itself 2200 us late inside it; 2200 us of the "
              "stall",
              f"our own callback blocked: {TICK} at 0.560 s: ran 100 us of its 4000 us, waited 0 us for a "
              "processor; 1800 us of the stall",),
             (INSIDE, BLOCKED)),
            # Each thread's evidence stays, whatever the kind of the other's.
            ("both threads woken late on their processors alone", {"late_at": 97}, {570: {"late": 2500, "took": 30}},
             cpu_ticks({563: {3: 3100}, 570: {0: 2600}}),
             ("a stream thread woken late on its processor alone: the ASIO host's callback at period 97: CPU 3 "
              "itself 3100 us late meanwhile; 3000 us of the stall",
              f"a stream thread woken late on its processor alone: {TICK} at 0.572 s: CPU 0 itself 2600 us late "
              "meanwhile; 2500 us of the stall",), (ONE_CPU,)),
            ("a stall nothing explains beside one that is explained", {"late_at": 97},
             {560: {"late": 0, "took": 3000, "ran": 100}}, cpu_ticks({}),
             ("nothing measured explains 3000 us of the ASIO host's callback at period 97: the probe of CPU 3 ran "
              "on time",
              f"our own callback blocked: {TICK} at 0.560 s: ran 100 us of its 3000 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 3000 us of the stall",), (BLOCKED,)),
            # Every late callback of a thread in the window is judged on its own.
            ("two of a thread's callbacks blocked in one window", {},
             {550: {"late": 0, "took": 3000, "ran": 100}, 570: {"late": 0, "took": 2800, "ran": 200}}, cpu_ticks({}),
             (f"our own callback blocked: {TICK} at 0.550 s: ran 100 us of its 3000 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 3000 us of the stall",
              f"our own callback blocked: {TICK} at 0.570 s: ran 200 us of its 2800 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 2800 us of the stall",), (BLOCKED,)),
            ("a thread's callback blocked and another long in its own work in one window", {},
             {550: {"late": 0, "took": 3000, "ran": 100}, 570: {"late": 0, "took": 2500}}, cpu_ticks({}),
             (f"our own callback blocked: {TICK} at 0.550 s: ran 100 us of its 3000 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 3000 us of the stall",
              f"our own work in a callback: {TICK} at 0.570 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 2500 us of the stall",),
             (BLOCKED, OWN_WORK)),
            # What the probes cannot speak for.
            ("probe lines past the span the probes declare", {}, woken_late, cpu_ticks({560: {0: 2500}}, span_ms=400),
             (f"woken late: the machine or other work on its processor (not probed): {TICK} at 0.562 s: 2500 us "
              "late on CPU 0, waited 0 us for a processor; CPU 0 was not probed over it; 2500 us of the stall",),
             (WOKEN_UNPROBED,)),
            ("a probe line before the span the probes declare", {}, woken_late,
             cpu_ticks({557: {0: 5000}}, span_ms=(558, 1199)),
             (f"nothing measured explains 2500 us of {TICK} at 0.562 s: the probe of CPU 0 ran on time",), ()),
            # A dispatch thread that waited on its previous callback's processor, then ran on another.
            ("a dispatch thread waited on a processor that stalled and ran on another", {},
             {560: {"late": 2500, "took": 30, "cpu": 3}}, cpu_ticks({560: {0: 2500}}),
             (f"a stream thread woken late on its processor alone: {TICK} at 0.562 s: CPU 0 itself 2500 us late "
              "meanwhile; 2500 us of the stall",), (ONE_CPU,)),
            # Of the machine's causes, the one that covers the most of the part: every processor's, or
            # both dispatch threads' at once, only where they come close to its own processor's.
            ("every processor late for less of the wait than its own processor", {}, woken_late,
             cpu_ticks({560: {0: 2000}, 561: 1000}),
             (f"a stream thread woken late on its processor, others late too: {TICK} at 0.562 s: CPU 0 itself 2000 "
              "us late meanwhile; others late meanwhile: CPU 1, 2, 3 for 1000 us; 2000 us of the stall",),
             (SOME_CPUS,)),
            ("both dispatch threads' processors late at once for less of the wait than its own", {}, woken_late,
             cpu_ticks({560: {0: 2000}, 561: {1: 1000}}),
             (f"a stream thread woken late on its processor, others late too: {TICK} at 0.562 s: CPU 0 itself 2000 "
              "us late meanwhile; others late meanwhile: CPU 1 for 1000 us; 2000 us of the stall",), (SOME_CPUS,)),
            ("both dispatch threads' processors late in the wait, never at once", {},
             {560: {"late": 4000, "took": 30}}, cpu_ticks({560: {0: 2000}, 562: {1: 2000}}),
             (f"a stream thread woken late on its processor, others late too: {TICK} at 0.564 s: CPU 0 itself 2000 "
              "us late meanwhile; others late meanwhile: CPU 1 for 2000 us; 2000 us of the stall",
              f"nothing measured explains 2000 us of {TICK} at 0.564 s",), (SOME_CPUS,)),
            ("another processor late within the wait at another tick", {"late_at": 97}, {},
             cpu_ticks({563: {3: 3000}, 564: {1: 1500}}),
             ("a stream thread woken late on its processor, others late too: the ASIO host's callback at period 97: "
              "CPU 3 itself 3000 us late meanwhile; others late meanwhile: CPU 1 for 1500 us; 2915 us of the stall",),
             (SOME_CPUS,)),
            ("every processor late for one tick beside a long stall of its own", {"late_at": 97, "late_us": 5000}, {},
             cpu_ticks({563: {3: 5000}, 566: 650}, processors=8),
             ("a stream thread woken late on its processor, others only briefly: the ASIO host's callback at period "
              "97: CPU 3 itself 5000 us late meanwhile; others late meanwhile: CPU 0, 1, 2, 4, 5, 6, 7 for 650 us; "
              "4915 us of the stall",), (BRIEFLY,)),
            # The wait for the clock's lock, after the thread came back from its sleep, is ours.
            ("a dispatch thread waiting for the clock's lock", {}, {560: {"late": 2500, "took": 30, "woke": 100,
                                                                          "lock": 2400}}, cpu_ticks({}),
             (f"our own clock's lock: {TICK} at 0.562 s: waited 2400 us for the clock's lock after it woke; 2400 us "
              "of the stall",),
             (LOCKED,)),
            ("a dispatch thread waiting for the clock's lock, without probes", {},
             {560: {"late": 2500, "took": 30, "woke": 100, "lock": 2400}}, None,
             (f"our own clock's lock: {TICK} at 0.562 s: waited 2400 us for the clock's lock after it woke; 2400 us "
              "of the stall",), (LOCKED,)),
            # A wait for a processor under half of a part carries its share.
            ("a dispatch thread late, part of it waiting for its processor", {},
             {560: {"late": 2500, "took": 30, "before": 1000}}, cpu_ticks({}),
             (f"nothing measured explains 1500 us of {TICK} at 0.562 s: the probe of CPU 0 ran on time",
              f"other work on the stream thread's processor: {TICK} at 0.562 s: waited 1000 us for CPU 0, whose "
              "probe ran on time; 1000 us of the stall",), (BUSY,)),
            ("a callback long in its own work and waiting for its processor", {},
             {560: {"late": 100, "took": 3000, "ran": 1700, "during": 1300}}, cpu_ticks({}),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 1700 us of its 3000 us, waited 1300 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 1700 us of the stall",
              f"other work on the stream thread's processor: {TICK} at 0.560 s: waited 1300 us for CPU 0 inside it, "
              "whose probe ran on time; 1300 us of the stall",), (BUSY, OWN_WORK)),
            # A part as long as its thread's ordinary ones is not named beside one out of the ordinary.
            ("an ordinary buffer switch beside a long wait for a processor",
             {"late_at": 97, "late_us": 5000, "waited_us": 5000, "ran_us": 700, "usual_ran": 700}, {}, cpu_ticks({}),
             ("other work on the stream thread's processor: the ASIO host's callback at period 97: waited 5000 us "
              "for CPU 3, whose probe ran on time; 5000 us of the stall",), (BUSY,)),
            ("one processor probed", {}, woken_late, cpu_ticks({560: 2500}, processors=1),
             (f"a stream thread woken late on its processor, the only one probed: {TICK} at 0.562 s: CPU 0 itself "
              "2500 us late meanwhile; 2500 us of the stall",), (ONE_PROBED,)),
            ("a header naming a processor twice", {}, woken_late,
             cpu_ticks({560: {0: 2500}}, names=("cpu0", "cpu0", "cpu2", "cpu3")),
             (f"woken late: the machine or other work on its processor (not probed): {TICK} at 0.562 s: 2500 us "
              "late on CPU 0, waited 0 us for a processor; the probes' output was not used (its header names CPU 0 "
              "twice); 2500 us of the stall",), (WOKEN_UNPROBED,)),
        ]
        for name, host, driver_stalls, probes, causes, kinds in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(**host), dispatch_timeline(driver_stalls), probes)
                self.assert_verdict(lines, causes, kinds)
        lines = self.run_script(host_timeline(), dispatch_timeline({560: {"late": 0, "took": 3000}}),
                                cpu_ticks({}, names=("cpu0", "cpu1", "cpu1")))
        self.assertIn("the probes' output was not used (its header names CPU 1 twice)", lines)

    def test_where_the_machine_does_not_report_the_time_it_took_our_own_work_needs_a_probe_above_the_stream(self):
        """On a virtual machine whose kernel counts no stolen time, a callback "runs" while the host
        has taken its processor: only a probe above the stream's threads tells our own work from the
        machine. A block (a callback that ran much less than it took) stays ours."""
        long_work = {560: {"late": 100, "took": 2500}}
        switch = {"late_at": 97, "late_us": 0, "ran_us": 1600}
        cases = [
            ("a callback that ran long, without probes", {}, long_work, None,
             (f"our own work or the machine: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; this machine does not report time taken from it; run with --cpu-probes to tell them "
              "apart; 2500 us of the stall",), (OWN_OR_MACHINE,),
             STEAL_UNREPORTED),
            ("the host's long buffer switch, without probes", switch, {}, None,
             ("our own work or the machine: the ASIO host's buffer switch at period 97: ran 1600 us on CPU 3; this "
              "machine does not report time taken from it; run with --cpu-probes to tell them apart; 1600 us of the "
              "stall",), (OWN_OR_MACHINE,),
             STEAL_UNREPORTED),
            ("a callback that ran long, its processor's probe on time", {}, long_work, cpu_ticks({}),
             (f"our own work in a callback: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; 2500 us of the stall",),
             (OWN_WORK,), STEAL_UNREPORTED),
            ("a callback that ran long, its processor's probe late over it", {}, long_work,
             cpu_ticks({560: {0: 2500}}),
             (f"a stall inside a callback: {TICK} at 0.560 s: CPU 0 itself 2500 us late inside it; 2400 us of the "
              "stall",), (INSIDE,), STEAL_UNREPORTED),
            ("a callback that ran long, probes that do not outrank the stream", {}, long_work,
             cpu_ticks({}, priority="# probes at real-time priority 21"),
             (f"our own work or the machine: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; the probe of CPU 0 ran on time inside it; this machine does not report time taken from "
              "it, and the probes ran at real-time priority 21, not above the stream's threads, which can hold them "
              "up; 2500 us of the stall",), (OWN_OR_MACHINE,), STEAL_UNREPORTED),
            ("a callback that ran long after the probes ended", {}, long_work, cpu_ticks({}, until_ms=400),
             (f"our own work or the machine: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; this machine does not report time taken from it; CPU 0 was not probed over it; 2500 us of "
              "the stall",),
             (OWN_OR_MACHINE,), STEAL_UNREPORTED),
            ("a callback that blocked, without probes", {}, {560: {"late": 100, "took": 3000, "ran": 100}}, None,
             (f"our own callback blocked: {TICK} at 0.560 s: ran 100 us of its 3000 us, waited 0 us for a "
              "processor; 3000 us of the stall",), (BLOCKED,), STEAL_UNREPORTED),
            ("a callback that ran long on a machine without a hypervisor", {}, long_work, None,
             (f"our own work in a callback: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; 2500 us of the stall",), (OWN_WORK,),
             BARE),
            ("a callback that ran long on a machine that reports stolen time", {}, long_work, None,
             (f"our own work in a callback: {TICK} at 0.560 s: ran 2500 us of its 2500 us, waited 0 us for a "
              "processor; 2500 us of the stall",),
             (OWN_WORK,), STEAL_REPORTED),
        ]
        for name, host, driver_stalls, probes, causes, kinds, machine in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(**host), dispatch_timeline(driver_stalls), probes,
                                        machine=machine)
                self.assert_verdict(lines, causes, kinds)

    def test_damaged_files_cost_only_their_damaged_lines(self):
        """Whatever the files hold, the script ends with a verdict: a line it cannot read is left
        out and counted, a file it cannot read is said, and the glitch's window and time stay
        where the callbacks counted put them."""
        callback = f"{START + 97 * PERIOD_S:.6f} 0 97 3 0 40 0"
        huge = "9" * 400
        after = f"{START + 300 * PERIOD_S:.6f} 0 300 3 0 40 0\n"
        standby_late = STANDBY_LATE
        not_probed = (f"{WOKEN_UNPROBED}: {TICK} at 0.562 s: 2500 us late on CPU 0, waited 0 us for a processor; "
                      "{}; 2500 us of the stall")

        def damaged_line(period, how, late_at):
            """The host's time line with the callback `late_at` 3000 us late and the line of
            `period` damaged as `how` says (its line, then its bytes)."""
            def damage(text):
                text = host_timeline(late_at=late_at)
                line = f"{START + period * PERIOD_S:.6f} 0 {period} 3 0 40 0"
                return text.encode().replace(line.encode(), how(line))
            return damage

        def callback_late(lateness):
            """The host's time line with the callback at period 97 this late, as the text says."""
            return lambda text: text.replace(callback, callback.replace(" 0 40 ", f" {lateness} 40 "))

        def host_unexplained(period):
            return (f"nothing measured explains 3000 us of the ASIO host's callback at period {period}: the probe "
                    "of CPU 3 ran on time",)
        # (name, the file damaged, how, the note on lines left out, the glitch's causes, its line)
        cases = [
            ("a number of 400 digits in the host's time line", "timeline",
             callback_late(huge),
             "skipped 1 line of the ASIO host's time line", standby_late),
            ("a number of 400 digits in the driver host's time line", "--driver-host",
             lambda text: text + f"{START + 0.6:.6f} 0 0 {huge} 20 20 0 0 0 0 tick\n",
             "skipped 1 line of the driver host's time line", standby_late),
            ("a number of 400 digits in the probes' output", "--cpus",
             lambda text: text + f"{START + 0.9:.6f} 1 2 3 {huge}\n", "skipped 1 line of the probes' output",
             standby_late),
            ("a time of 400 digits in the actions", "actions", lambda text: text + f"{huge} panel stop:\n",
             "skipped 1 line of the actions", standby_late),
            # Python reads these digits as numbers; the files hold ASCII only. A probe line left out
            # leaves its processors unprobed from the line before to the one after.
            ("a lateness in digits that are not ASCII in the host's time line", "timeline",
             callback_late("\uff13\uff10\uff10\uff10"),
             "skipped 1 line of the ASIO host's time line", standby_late),
            ("a lateness in digits that are not ASCII in the probes' output", "--cpus",
             lambda text: text.replace(f"{START + 0.561:.6f} 10 10 10 10", f"{START + 0.561:.6f} 10 10 10 "
                                       "\uff13\uff10\uff10\uff10"), "skipped 1 line of the probes' output",
             (not_probed.format("CPU 0 was not probed over it"),)),
            # Numbers a time line can hold, but no lateness or time taken of a stream of a second.
            ("a lateness of 10^15 us in the host's time line", "timeline",
             callback_late(10**15),
             "skipped 1 line of the ASIO host's time line", standby_late),
            ("a callback that took 10^15 us in the driver host's time line", "--driver-host",
             lambda text: text + f"{START + 0.57:.6f} 0 0 50 {10**15} 20 0 0 50 0 {TICK}\n",
             "skipped 1 line of the driver host's time line", standby_late),
            ("a glitch count of 400 digits in the report", "--report",
             lambda text: f"loopback: damaged: 3 wrong samples, first on input 1 at sample 9; {huge} glitches, longest "
             "glitch 3 samples\n", None, standby_late),
            ("a driver's counter of 5000 digits in the report", "--report",
             lambda text: f"driver: input USB errors {'9' * 5000}\n", None, standby_late),
            ("a driver's counter with a digit that is not ASCII", "--report",
             lambda text: "driver: input USB errors \u00b2, output USB errors 0\n", None, standby_late),
            ("a priority of 5000 digits in the probes' output", "--cpus",
             lambda text: text.replace("priority 31", "priority " + "9" * 5000), None,
             (f"nothing measured explains 2500 us of {TICK} at 0.562 s: CPU 0 2400 us late, CPU 1 2400 us at once, "
              "but the probes ran at a priority they do not name, not above the stream's threads, which can hold "
              "them up",)),
            ("a processor named with a digit that is not ASCII", "--cpus",
             lambda text: text.replace(" cpu3\n", " cpu\u00b3\n"), "skipped 1200 lines of the probes' output",
             (not_probed.format("CPU 0 was not probed over it"),)),
            # One probe line with a time far ahead: the others stand in order, and stay.
            ("a probe line with a time far ahead", "--cpus",
             lambda text: text.replace(f"{START + 0.3:.6f} ", f"{START + 99:.6f} "),
             "skipped 1 line of the probes' output", standby_late),
            ("a byte that is not UTF-8 in the host's time line", "timeline",
             lambda text: text.encode().replace(callback.encode(), callback.encode().replace(b" 40 ", b" 4\xff0 ")),
             "skipped 1 line of the ASIO host's time line", standby_late),
            ("a byte that is not UTF-8 in the actions", "actions", lambda text: text.encode() + b"\xff\xfe\n",
             "skipped 1 line of the actions", standby_late),
            ("a byte that is not UTF-8 in the report", "--report", lambda text: b"driver: input USB errors 1\xff\n",
             None, standby_late),
            ("nan for the host's last callback's time", "timeline", lambda text: text + "nan 0 300 3 0 40 0\n",
             "skipped 1 line of the ASIO host's time line", standby_late),
            ("a negative time for the host's last callback", "timeline", lambda text: text + "-5 0 300 3 0 40 0\n",
             "skipped 1 line of the ASIO host's time line", standby_late),
            ("the host's last callback out of order", "timeline",
             lambda text: text + after.replace(f"{START + 300 * PERIOD_S:.6f}", f"{START - 9:.6f}"),
             "skipped 1 line of the ASIO host's time line", standby_late),
            # A line more than the callbacks: it has no period of its own to count in.
            ("the host's first callback out of order", "timeline",
             lambda text: text.replace("waited_us\n", f"waited_us\n{START + 99:.6f} 0 0 3 0 40 0\n", 1),
             "skipped 1 line of the ASIO host's time line", standby_late),
            # A callback's line left out before the window still counts: the window holds the
            # callbacks from the 93rd to the 100th counted, the stall at its start (the 93rd), not
            # the one just after it (the 101st), and the glitch is at the 100th.
            ("a byte that is not UTF-8 in a line before the window, a stall at its start", "timeline",
             damaged_line(50, lambda line: line.encode().replace(b" 40 ", b" 4\xff0 "), 93),
             "skipped 1 line of the ASIO host's time line", host_unexplained(93) + standby_late),
            ("a line cut short before the window, a stall just after it", "timeline",
             damaged_line(50, lambda line: line.encode()[:-4], 101), "skipped 1 line of the ASIO host's time line",
             standby_late),
            ("a line out of order before the window, a stall at its start", "timeline",
             damaged_line(50, lambda line: line.encode().replace(f"{START + 50 * PERIOD_S:.6f}".encode(),
                                                                 f"{START + 99:.6f}".encode()), 93),
             "skipped 1 line of the ASIO host's time line", host_unexplained(93) + standby_late),
            ("the driver host's last callback out of order", "--driver-host",
             lambda text: text + f"{START - 9:.6f} 0 0 50 20 20 0 0 50 0 tick\n", None, standby_late),
            ("a folder given for the driver host's time line", "--driver-host", lambda text: FOLDER, None,
             ("measured: the ASIO host's streaming thread woke at most 0 us late around it; the driver host's "
              "threads were not recorded",)),
            ("a folder given for the probes' output", "--cpus", lambda text: FOLDER, None,
             (not_probed.format("the probes' output was not used (no header naming the processors in {cpus})"),)),
        ] + [(f"a folder given for {option}", option, lambda text: FOLDER, None, standby_late)
             for option in ("actions", "--report")]
        for name, option, damage, note, causes in cases:
            with self.subTest(name):
                inputs = {"timeline": host_timeline(), "actions": ACTIONS,
                          "--driver-host": dispatch_timeline({560: {"late": 2500, "took": 30}}),
                          "--cpus": cpu_ticks({560: {0: 2400, 1: 2400}}), "--report": "loopback: intact\n"}
                inputs[option] = damage(inputs[option])
                lines = self.run_script(inputs["timeline"], inputs["--driver-host"], inputs["--cpus"],
                                        report=inputs["--report"], actions=inputs["actions"])
                if note:
                    self.assertTrue(any(line.startswith(note) for line in lines), lines)
                # The folder the probes' output was given in is the test's own.
                said = [re.sub(r" in \S*/cpus\)", " in {cpus})", line) for line in self.causes(lines)]
                kinds = [kind for kind in stream_timeline.KINDS
                         if any(cause.startswith(kind + ":") for cause in causes)]
                self.assertEqual(said, [GLITCH + (":" if kinds else ": nothing measured explains it"), *causes])
                self.assertEqual(lines[-1], f"glitches beside a stall of a stream thread: {int(bool(kinds))} of 1"
                                 + (" (" + ", ".join(f"{kind} 1" for kind in kinds) + ")" if kinds else ""))
        self.assertEqual(self.run_script(FOLDER), ["stream time line: no callbacks"])

    def test_a_threshold_below_zero_is_refused(self):
        for threshold in ("-5", "-1"):
            with self.subTest(threshold=threshold):
                result = subprocess.run([sys.executable, SCRIPT, "timeline", "actions", "--threshold-us", threshold],
                                        capture_output=True, text=True, timeout=60, env=clean_environment())
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f"--threshold-us {threshold}: a lateness in microseconds, 0 or more", result.stderr)

    def test_glitches_the_report_counts_past_those_listed_are_said(self):
        loopback = ("loopback: damaged: 90 wrong samples, first on input 1 at sample 25600; {} glitches, longest "
                    "glitch 9 samples\n")
        cases = [
            ("more counted than listed", loopback.format(40), "glitches counted: 40 (only the first 1 listed)"),
            ("as many counted as listed", loopback.format(1), None),
            ("a report without its loopback line", "driver: input USB errors 0\n", None),
        ]
        for name, report, words in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(), report=report)
                counted = [line for line in lines if line.startswith("glitches counted:")]
                self.assertEqual(counted, [words] if words else [])
                self.assertTrue(lines[lines.index(counted[0]) - 1 if counted else -1].startswith(
                    "glitches beside a stall of a stream thread: 0 of 1"), lines)

    def test_without_a_stand_by_a_late_dispatch_thread_is_never_both_dispatch_threads(self):
        lines = self.run_script(host_timeline(), dispatch_timeline({560: {"late": 2500, "took": 30}}),
                                cpu_ticks({560: {0: 2400, 1: 2400}}), env={"HV_DISPATCH_STANDBY_US": "-1"})
        self.assert_verdict(lines, (f"{SOME_CPUS}: {TICK} at 0.562 s: CPU 0 itself 2400 us late meanwhile; others "
                                    "late meanwhile: CPU 1 for 2400 us; 2400 us of the stall",), (SOME_CPUS,))
        self.assertIn("  stall: the driver host's dispatch thread finished a callback 2530 us after it was due",
                      self.glitch_line(lines))

    def test_a_glitch_nothing_explains_names_the_errors_the_driver_counted(self):
        counters = "driver: input USB errors {}, output USB errors 0, input data errors {}, underruns 0; now idle{}\n"
        cleared = " (another program cleared the counters during the stream; at least this many)"
        quiet = ("measured: the ASIO host's streaming thread woke at most 0 us late around it, the driver host's "
                 "dispatch thread at most 70 us")
        cases = [
            ("errors beside no stall", counters.format(3, 1, ""), {},
             [quiet, "the driver counted input USB errors 3, input data errors 1 over the stream"]),
            ("errors beside a stall nothing explains", counters.format(3, 0, ""), {560: {"late": 2500, "took": 30}},
             [f"nothing measured explains 2500 us of {TICK} at 0.562 s: the probe of CPU 0 ran on time",
              "the driver counted input USB errors 3 over the stream"]),
            ("counters cleared meanwhile", counters.format(2, 0, cleared), {},
             [quiet, "the driver counted at least input USB errors 2 over the stream"]),
            ("no errors", counters.format(0, 0, ""), {}, [quiet]),
        ]
        for name, report, driver_stalls, causes in cases:
            with self.subTest(name):
                lines = self.run_script(host_timeline(), dispatch_timeline(driver_stalls), cpu_ticks({}), report=report)
                self.assert_verdict(lines, causes, ())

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
        tick_line = f"{START + 97 * PERIOD_S:.6f} 0 97 3 0 40 0"
        cases = [
            ("a glitch line cut short", host_timeline() + "glitch 0 93 10x 25600\n", {}, BOTH),
            ("a dash for a callback's lateness", host_timeline().replace(tick_line, tick_line.replace(" 0 40 ", " - 40 ")),
             {}, BOTH),
            ("a fraction for a callback's time on a processor",
             host_timeline().replace(tick_line, tick_line.replace(" 40 0", " 12.5 0")), {}, BOTH),
            # The driver host reads its settings so: an empty or unreadable one is the default.
            ("the stand-by's delay set empty", host_timeline(), {"HV_DISPATCH_STANDBY_US": ""}, BOTH),
            ("the stand-by's delay set to a fraction", host_timeline(), {"HV_DISPATCH_STANDBY_US": "0.5"}, BOTH),
        ]
        for name, host, env, kind in cases:
            with self.subTest(name):
                lines = self.run_script(host, dispatch_timeline({560: {"late": 2500, "took": 30}}),
                                        cpu_ticks({560: {0: 2400, 1: 2400}}), env=env)
                self.assert_verdict(lines, STANDBY_LATE, (kind,))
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
                     "99999999999999999999", "-99999999999999999999", "0000000000000000000000000300", "9" * 5000):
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
