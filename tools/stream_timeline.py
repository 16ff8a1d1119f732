#!/usr/bin/env python3
"""The stream's threads beside what else happened, on one time line.

    stream_timeline.py TIMELINE ACTIONS [--driver-host DISPATCH] [--cpus CPUS] [--report REPORT]
                       [--threshold-us US]

TIMELINE is asiohost's --timeline file (a line per callback of the ASIO host's streaming thread:
wall-clock time, run, period, CPU, lateness, run and wait in microseconds; then a line per glitch
of the loopback: "glitch RUN FIRST LAST SAMPLE", the periods around it); ACTIONS has a line per
thing done meanwhile (wall-clock time, then what); DISPATCH is the driver host's time line
(`hvhost ctl timeline write`: a line per callback of its dispatch threads, which carry the USB
transfers: wall-clock start, thread, CPU, lateness, time taken, run and waits, how late the thread
came back from its sleep and how long it then waited for the clock's lock, in microseconds; what);
CPUS is hvcpustalls' output (its header: the probes' priority, the span they ran over and the
processors they ran on; then a line per tick at which some processor woke late: wall-clock time,
then each processor's lateness in microseconds), which tells a stall of one processor from one of
the whole machine; REPORT is asiohost's report of the stream, whose `driver:` line has the errors
the driver counted over the whole stream.
A callback of the driver host's is as late as it ended after it was due: the output request that
answers an input is sent in the callback that completes the input.

Prints each stall of either (callbacks in a row later than the threshold, as one) in time order
among the actions, times from the stream's first callback; then, for each glitch, the worst stall
on either side that matches it and what made each stall in its window (every cause that carries
part of it), or that nothing measured explains it (with the errors the driver counted); then the summary lines: how many stalls of each and how many came
within half a second of an action, by action, and how many glitches a stall explains.
"""
import math
import os
import re
import sys

NEAR_S = 0.5
# The host's output for a period is taken within the driver's 2 ms output lead, of which the
# driver's own wake-up and the request it fills take up to half a millisecond: a host callback done
# later than this after its period was due can leave the device without output.
HOST_OUTPUT_DUE_US = 1500
ASIO_HOST = "the ASIO host's streaming thread"
DRIVER_HOST = "the driver host's dispatch thread"
DISPATCH_THREADS = {0: "first", 1: "stand-by"}
STANDBY = 1
# The stream's highest real-time priority: the dispatch threads' (the real-time minimum + 20; the
# streaming threads run at + 10). Only a probe above it cannot be held up by a thread of ours.
STREAM_TOP_PRIORITY = os.sched_get_priority_min(os.SCHED_FIFO) + 20
LONG_MIN, LONG_MAX = -2**63, 2**63 - 1


def environment_number(text, fallback):
    """A setting as the driver host reads it (strtol in base 10): a whole number, after blanks and
    a sign, that fills the text; the fallback for anything else, or for no text."""
    match = re.fullmatch(r"[ \t\n\v\f\r]*([+-]?[0-9]+)", text or "")
    return min(max(int(match.group(1)), LONG_MIN), LONG_MAX) if match else fallback


# The stand-by dispatch thread wakes this long after a timer was due, to run it if the first thread
# has not (the driver host's own setting).
STANDBY_DELAY_US = environment_number(os.environ.get("HV_DISPATCH_STANDBY_US"), 500)


def timeline_entry(fields):
    """A line of the ASIO host's time line: ("glitch", (run, first, last, sample)) or ("callback",
    (t, run, period, cpu, late, ran, waited))."""
    if len(fields) == 5 and fields[0] == "glitch":
        return "glitch", tuple(int(v) for v in fields[1:])
    if len(fields) == 7:
        return "callback", (float(fields[0]), *map(int, fields[1:]))
    return None


def read_timeline(path):
    """The ASIO host's callbacks (t, run, period, cpu, late, ran, waited, periods passed over
    before it) and its glitches."""
    callbacks, glitches = [], []
    for kind, entry in read_records(path, timeline_entry):
        if kind == "glitch":
            glitches.append(entry)
            continue
        passed = 0
        if callbacks and callbacks[-1][1] == entry[1]:
            passed = max(entry[2] - callbacks[-1][2] - 1, 0)
        callbacks.append((*entry, passed))
    return callbacks, glitches


def read_records(path, parse):
    """What `parse` makes of each line's fields in the file at `path` (none without one, or where
    it is missing), leaving out comments and lines it cannot read (it gives None or fails)."""
    records = []
    if not path:
        return records
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("#"):
                    continue
                try:
                    record = parse(line.split())
                except ValueError:
                    record = None
                if record is not None:
                    records.append(record)
    except FileNotFoundError:
        pass
    return records


def read_dispatch(path):
    """The driver host's callbacks: (t, thread, cpu, late, took, ran, waited before, during, woke
    late, lock, what)."""
    return read_records(path, lambda f: (float(f[0]), *map(int, f[1:10]), f[10]) if len(f) == 11 else None)


class Probes:
    """hvcpustalls' output: the ticks at which some processor woke late, (t, {processor: lateness});
    the processors probed, the span they were probed over (first and last tick's wall-clock time,
    None where the file does not say), the stretches of lines that do not match the header, and the
    probes' real-time priority (0: none; None where the file does not say)."""

    def __init__(self, ticks, processors, span, holes, priority):
        self.ticks, self.processors, self.span, self.holes, self.priority = ticks, processors, span, holes, priority

    def outrank(self):
        """Whether the probes ran above every thread of the stream: only then is a late probe the
        machine's."""
        return self.priority is not None and self.priority > STREAM_TOP_PRIORITY

    def rank(self):
        if self.priority is None:
            return "at a priority they do not name"
        return f"at real-time priority {self.priority}" if self.priority else "at no real-time priority"

    def covers(self, cpu, began, ended):
        """Whether processor `cpu` (None: every one) was probed all through [began, ended]."""
        return (self.span is not None and (cpu is None or cpu in self.processors)
                and self.span[0] <= began and ended <= self.span[1]
                and not any(first <= ended and last >= began for first, last in self.holes))

    def late(self, cpu, began, ended, threshold_us):
        """How late processor `cpu`'s probe woke at worst where that reaches into [began, ended]:
        0 when it was probed there and on time, None when it was not probed there."""
        worst = max((late_over(lates.get(cpu, 0), t, began, ended, threshold_us) for t, lates in self.ticks),
                    default=0)
        return worst if worst or self.covers(cpu, began, ended) else None

    def machine(self, began, ended, threshold_us):
        """The whole machine's stall over [began, ended], if every processor's probe was late at one
        tick: the machine's cause, its share the least of their lateness."""
        late = [(least, t) for t, lates in self.ticks
                if (least := late_over(min(lates.values()), t, began, ended, threshold_us))]
        if not late:
            return None
        least = max(late)[0]
        share = f"every processor {least} us late at once"
        return Cause(MACHINE, f"every processor {least} us late or more at once", share=least, share_text=share)


def read_probes(path):
    """hvcpustalls' output as Probes; None without it (no file, or no header naming its processors).
    A line that does not match the header leaves the time from the readable line before it to the
    one after it unprobed."""
    if not path:
        return None
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError):
        return None
    header = next((line for line in lines if line.startswith("# wall-clock time of the deadline")), None)
    if header is None:
        return None
    names = header.partition("(us):")[2].split()
    processors = [int(name[3:]) for name in names if name.startswith("cpu") and name[3:].isdigit()]
    priority, span = None, None
    for line in lines:
        if line == "# probes at no real-time priority":
            priority = 0
        elif (said := re.fullmatch(r"# probes at real-time priority ([0-9]+)", line)):
            priority = int(said.group(1))
        elif (said := re.fullmatch(r"# probed from ([0-9.]+) to ([0-9.]+) \(wall-clock s\)", line)):
            try:
                span = (float(said.group(1)), float(said.group(2)))
            except ValueError:
                span = None
    ticks, holes, previous, unreadable = [], [], -math.inf, False
    for line in lines:
        fields = line.split()
        if not fields or line.startswith("#") or line.startswith("summary:"):
            continue
        try:
            if not processors or len(fields) != len(processors) + 1:
                raise ValueError(line)
            tick = (float(fields[0]), dict(zip(processors, map(int, fields[1:]))))
        except ValueError:
            unreadable = True
            continue
        if unreadable:
            holes.append((previous, tick[0]))
            unreadable = False
        ticks.append(tick)
        previous = tick[0]
    if unreadable:
        holes.append((previous, math.inf))
    return Probes(ticks, processors, span, holes, priority)


def read_actions(path):
    actions = []
    try:
        with open(path) as f:
            for line in f:
                when, _, what = line.strip().partition(" ")
                try:
                    actions.append((float(when), what))
                except ValueError:
                    pass
    except FileNotFoundError:
        pass
    return actions


def runs_over(items, threshold_us, late, adjacent):
    """Runs of items later than the threshold: (first, last, worst)."""
    stalls, current = [], None
    for item in items:
        if late(item) > threshold_us:
            if current and adjacent(current[1], item):
                worst = item if late(item) > late(current[2]) else current[2]
                current = (current[0], item, worst)
            else:
                if current:
                    stalls.append(current)
                current = (item, item, item)
        elif current:
            stalls.append(current)
            current = None
    if current:
        stalls.append(current)
    return stalls


def host_late(c):
    """How late the ASIO host's thread was for a callback; for the first after periods it passed
    over, as much as it waited for a processor since the callback before (the driver took those
    periods in its place: the thread had no callback of theirs to be late for). asiohost writes
    it so; a time line from before it did is read the same way."""
    return max(c[4], c[6]) if c[7] else c[4]


def host_stalls(callbacks, threshold_us):
    return runs_over(callbacks, threshold_us, host_late, lambda a, b: a[1] == b[1])


def behind(r):
    """How long after its due time a driver host's callback had done its work."""
    return r[3] + r[4]


def dispatch_stalls(records, threshold_us):
    # Callbacks that wait behind a late one come late too: one stall until one is done on time.
    return runs_over(records, threshold_us, behind, lambda a, b: True)


def host_text(c):
    text = f"{c[4]} us late at period {c[2]} on CPU {c[3]}"
    if c[7] and c[6] >= c[4] > 0 or c[7] and c[6] > c[4]:
        passed = f"period {c[2] - 1}" if c[7] == 1 else f"periods {c[2] - c[7]}-{c[2] - 1}"
        text = f"{c[6]} us late: passed over {passed} on CPU {c[3]}"
    if c[6] >= 0:
        text += f" (ran {c[5]} us, waited {c[6]} us for a processor)"
    return text


def dispatch_text(r):
    text = (f"{behind(r)} us after it was due ({r[10]}: started {r[3]} us late, took {r[4]} us) "
            f"on CPU {r[2]} ({DISPATCH_THREADS.get(r[1], r[1])} thread")
    if r[8] >= 0:
        text += f", back from its sleep {r[8]} us after the due time, then {r[9]} us for the clock's lock"
    if r[5] >= 0:
        text += f"; waited {r[6]} us for a processor before it, {r[7]} us during it"
    return text + ")"


def around(callbacks, glitch):
    """The ASIO host's callbacks around a glitch: the run's callbacks counted from its first (the
    host takes in a buffer of input a callback, whatever period the device was at)."""
    run, first, last, _ = glitch
    in_run = [c for c in callbacks if c[1] == run]
    return in_run[max(first, 0):max(last + 1, 0)]


# What did a glitch, by the stall that explains it and the evidence for it. The machine's causes
# rest on the probes of hvcpustalls (a thread on each processor at a priority above all of ours, so
# that only the machine can hold one up) over the stall's own span: every processor's probe late at
# one tick; the probes of both dispatch threads' processors late; the probe of the processor a
# callback ran on late inside it; or the probe of the processor a stream thread was woken on late.
# The machine explains as much of a stall as its probes' lateness covers: where that is less than
# half of it, the verdict names ours, with the machine's share beside it; probes that did not run
# above the stream's threads name no machine's cause at all (a thread of ours can hold them up).
# Ours, with the callback's name: one whose wall time was mostly neither its time on a processor nor
# waits for one was blocked in our own code; one that ran long on a processor did our own work. A
# thread that waited for a processor whose probe ran on time lost it to other work. Without such
# evidence, or where its processor was not probed, nothing measured explains the glitch.
MACHINE = "every processor late at once"
INSIDE = "a stall inside a callback"
BUSY = "other work on the stream thread's processor"
BOTH_DISPATCH = "the processors of both dispatch threads late at once"
ONE_CPU = "a stream thread woken late on its processor alone"
BLOCKED = "our own callback blocked"
OWN_WORK = "our own work in a callback"
KINDS = (MACHINE, BOTH_DISPATCH, INSIDE, BUSY, ONE_CPU, BLOCKED, OWN_WORK)
# The ASIO host's time line counts its thread's time on a processor from one callback to the next.
HOST_CALLBACK = "the ASIO host's buffer switch"
NO_PROBES = "no probe of the processors"


class Cause:
    """What made a stall (None: nothing measured), why it is said, for our own causes the
    callback's name, and for the machine's how much of the stall its probes cover (us, and said)."""

    def __init__(self, kind, detail, name=None, share=0, share_text=""):
        self.kind, self.detail, self.name = kind, detail, name
        self.share, self.share_text = share, share_text

    def label(self):
        return f"{self.kind}: {self.name}" if self.name else self.kind

    def add(self, detail):
        self.detail = "; ".join(d for d in (self.detail, detail) if d)


def late_over(late, tick, began, ended, threshold_us):
    """`late` where a probe that woke that late at `tick` reaches into [began, ended] (0: on time,
    or outside it)."""
    return late if late > threshold_us and tick <= ended and tick + late / 1e6 >= began else 0


def not_probed(cpu, what="it"):
    return Cause(None, f"CPU {cpu} was not probed over {what}")


def processor_cause(kind, cpu, own, where):
    """The machine's stall of processor `cpu` alone, its probe `own` us late `where`."""
    return Cause(kind, f"CPU {cpu} itself {own} us late {where}", share=own, share_text=f"CPU {cpu} {own} us late")


def weigh(stall_us, machines, ours, probes):
    """The first of the machine's causes whose probes cover at least half of a stall of
    `stall_us`; else ours, with the machine's largest share beside it."""
    if not machines:
        return ours
    if probes.outrank():
        named = next((m for m in machines if 2 * m.share >= stall_us), None)
        if named:
            return named
    largest = max(machines, key=lambda m: m.share)
    if probes.outrank():
        ours.add(f"the machine's share: {largest.share_text}")
    else:
        ours.add(f"{largest.share_text}, but the probes ran {probes.rank()}, not above the stream's threads, "
                 "which can hold them up")
    return ours


def host_kind(c, probes, threshold_us):
    """What made the ASIO host's callback `c` late or long."""
    if probes is None:
        return Cause(None, NO_PROBES)
    late, ran, waited, cpu = host_late(c), max(c[5], 0), c[6], c[3]
    due = c[0] - late / 1e6
    # Its time on a processor since its previous callback, and from its due time on.
    began, ended = due - ran / 1e6, c[0]
    own = probes.late(cpu, began, ended, threshold_us)
    if own is None:
        return not_probed(cpu)
    machines = [m for m in (probes.machine(began, ended, threshold_us),) if m]
    inside = ran > late
    if own:
        machines.append(processor_cause(INSIDE, cpu, own, "inside it") if inside else
                        processor_cause(ONE_CPU, cpu, own, "meanwhile"))
    on_time = "" if machines else ", whose probe ran on time"
    if inside:
        ours = Cause(OWN_WORK, f"ran {ran} us on CPU {cpu}{on_time}", HOST_CALLBACK)
    elif waited >= 0 and 2 * waited >= late:
        # The thread counts as waiting from its wake-up to its first run: a processor the machine
        # stopped after the wake-up was queued to it looks the same, but there its own probe
        # thread came as late.
        ours = Cause(BUSY, f"waited {waited} us for CPU {cpu}{on_time}")
    else:
        ours = Cause(None, "" if machines else f"the probe of CPU {cpu} ran on time")
    return weigh(host_done(c), machines, ours, probes)


def callback_kind(r, probes, threshold_us):
    """What made the driver host's callback `r` take as long as it did: its processor stopped
    inside it, a block in our own code, our own work, or other work on its processor."""
    start, end, cpu, took, ran, during, what = r[0], r[0] + r[4] / 1e6, r[2], r[4], r[5], r[7], r[10]
    own = probes.late(cpu, start, end, threshold_us)
    if own is None:
        return not_probed(cpu, what)
    machines = [m for m in (probes.machine(start, end, threshold_us),) if m]
    if own:
        machines.append(processor_cause(INSIDE, cpu, own, f"inside {what}"))
    if ran < 0:
        ours = Cause(None, f"the time {what} ran on a processor was not recorded")
        return weigh(took, machines, ours, probes)
    during = max(during, 0)
    blocked = took - ran - during
    spent = f"ran {ran} us of its {took} us, waited {during} us for a processor"
    if blocked >= max(ran, during):
        ours = Cause(BLOCKED, spent, what)
    elif ran >= during:
        ours = Cause(OWN_WORK, spent + ("" if machines else f"; the probe of CPU {cpu} ran on time"), what)
    else:
        ours = Cause(BUSY, f"{what} waited {during} us for CPU {cpu}" + ("" if machines else ", whose probe ran on time"))
    return weigh(took, machines, ours, probes)


def holder(r, records):
    """The callback that was running when the driver host's callback `r` was due (both dispatch
    threads wait for a running callback), if it held `r` up more than anything after it did:
    (callback, how long it held it up in microseconds)."""
    due, start = r[0] - r[3] / 1e6, r[0]
    for h in records:
        h_end = h[0] + h[4] / 1e6
        if h is not r and h[0] <= due < h_end:
            held = min(h_end, start) - due
            if held > 0 and held >= start - h_end:
                return h, round(held * 1e6)
    return None


def other_processors(r, records, probes):
    """The processors the other dispatch thread may have been on at `r`: the one of its nearest
    callback in time, or, when it ran none, every other one probed (it never shares the first
    thread's)."""
    others = [o for o in records if o[1] != r[1]]
    if others:
        return [min(others, key=lambda o: abs(o[0] - r[0]))[2]]
    return sorted(cpu for cpu in probes.processors if cpu != r[2])


def start_kind(r, records, probes, threshold_us):
    """What made the driver host's callback `r` start late."""
    due, start, late, cpu, waited = r[0] - r[3] / 1e6, r[0], r[3], r[2], r[6]
    own = probes.late(cpu, due, start, threshold_us)
    if own is None:
        return not_probed(cpu)
    machines = [m for m in (probes.machine(due, start, threshold_us),) if m]
    # Long after the stand-by was due to take it over: the first thread's processor and the
    # stand-by's stalled together, which no stand-by covers. The stand-by ran it, back late from
    # its sleep (or late for it in a run of timers it took over), or the first thread ran it and
    # the stand-by had not come. A stand-by back in time was held up by the first thread, not by
    # its own processor.
    if r[1] != STANDBY:
        past_standby, detail = late - STANDBY_DELAY_US, "the stand-by had not come {} us past its own wake-up"
    elif r[8] >= 0:
        past_standby, detail = r[8] - STANDBY_DELAY_US, "the stand-by woke {} us past its own wake-up"
    else:
        past_standby, detail = late - STANDBY_DELAY_US, "the stand-by ran it {} us past its own wake-up"
    if own and STANDBY_DELAY_US >= 0 and past_standby > threshold_us:
        others = other_processors(r, records, probes)
        other = [probes.late(o, due, start, threshold_us) for o in others]
        if others and all(other):
            lates = ", ".join(f"CPU {o} {n} us" for o, n in zip(others, other))
            machines.append(Cause(BOTH_DISPATCH, f"{detail.format(past_standby)}; CPU {cpu} {own} us late, {lates}",
                                  share=min(own, *other), share_text=f"CPU {cpu} {own} us late, {lates}"))
    if own:
        machines.append(processor_cause(ONE_CPU, cpu, own, "meanwhile"))
    on_time = "" if machines else ", whose probe ran on time"
    if waited >= 0 and 2 * waited >= late:
        ours = Cause(BUSY, f"waited {waited} us for CPU {cpu}{on_time}")
    else:
        ours = Cause(None, "" if machines else f"the probe of CPU {cpu} ran on time")
    return weigh(late, machines, ours, probes)


def dispatch_kind(r, records, probes, threshold_us):
    """What made the driver host's callback `r` done late."""
    if probes is None:
        return Cause(None, NO_PROBES)
    held = holder(r, records)
    if held:
        h, us = held
        cause = callback_kind(h, probes, threshold_us)
        cause.add(f"it held up {r[10]} {us} us")
        return cause
    if r[4] >= r[3]:
        return callback_kind(r, probes, threshold_us)
    return start_kind(r, records, probes, threshold_us)


def host_done(c):
    """How long after its period was due the ASIO host's callback had written its output."""
    return host_late(c) + max(c[5], 0)


def read_driver_errors(path):
    """What the driver counted over the stream, from the `driver:` line of asiohost's report: its
    counters that are not 0 ("input USB errors 3"), "" when none is, None without the line."""
    if not path:
        return None
    try:
        with open(path) as f:
            lines = [line for line in f if line.startswith("driver: input USB errors ")]
    except FileNotFoundError:
        return None
    if not lines:
        return None
    counters, _, state = lines[0][len("driver: "):].partition(";")
    counted = []
    for counter in counters.split(","):
        name, _, value = counter.strip().rpartition(" ")
        if value.isdigit() and int(value) > 0:
            counted.append(f"{name} {value}")
    # Another program cleared them meanwhile: what it had counted is lost.
    at_least = "at least " if "cleared the counters" in state else ""
    return at_least + ", ".join(counted) if counted else ""


def explain(glitch, callbacks, records, threshold_us, origin, probes=None, cpu_threshold_us=500,
            driver_errors=None):
    """(the kinds of what did it, none where nothing measured explains it; the glitch's line)."""
    host = around(callbacks, glitch)
    sample = glitch[3]
    counted = f"; the driver counted {driver_errors} over the stream" if driver_errors else ""
    if not host:
        return [], (f"glitch at input sample {sample}: nothing measured explains it (no callback around "
                    f"it){counted}")
    begin, end, at = host[0][0], host[-1][0], host[-1]
    where = f"glitch at {at[0] - origin:.2f} s (input sample {sample})"
    host_worst = max(host, key=host_done)
    # A callback of the driver host stalled from its due time to its end.
    driver = [r for r in records if r[0] - r[3] / 1e6 <= end and r[0] + r[4] / 1e6 >= begin]
    driver_worst = max(driver, key=behind) if driver else None
    # Every callback late enough to carry part of the glitch is judged, the worst first.
    late_host = sorted((c for c in host if host_done(c) > min(threshold_us, HOST_OUTPUT_DUE_US)),
                       key=host_done, reverse=True)
    late_driver = sorted((r for r in driver if behind(r) > threshold_us), key=behind, reverse=True)
    texts = []
    if late_host:
        texts.append(f"{ASIO_HOST} woke {host_text(host_worst)}, "
                     f"{(at[0] - host_worst[0]) * 1e3:.1f} ms before it")
    if late_driver:
        texts.append(f"{DRIVER_HOST} finished a callback {dispatch_text(driver_worst)}, "
                     f"{(at[0] - driver_worst[0]) * 1e3:.1f} ms before it")
    if texts:
        # The host waits for the periods the dispatch delivers: a dispatch stall already under way
        # when the host's period was due made the host late, and comes first; the host's own
        # evidence (its wait for a processor, its processor's probe) counts where it has none.
        host_due = host_worst[0] - host_late(host_worst) / 1e6
        under_way = [r for r in late_driver if late_host and r[0] - r[3] / 1e6 <= host_due <= r[0] + r[4] / 1e6]
        causes = [dispatch_kind(r, records, probes, cpu_threshold_us) for r in under_way]
        causes += [host_kind(c, probes, cpu_threshold_us) for c in late_host]
        causes += [dispatch_kind(r, records, probes, cpu_threshold_us) for r in late_driver if r not in under_way]
        named = {}
        for cause in causes:
            if cause.kind:
                named.setdefault((cause.kind, cause.name), cause)
        if not named:
            return [], f"{where}: nothing measured explains it ({causes[0].detail}){counted}: " + "; ".join(texts)
        said = ", and ".join(f"{cause.label()} ({cause.detail})" for cause in named.values())
        return [cause.kind for cause in named.values()], f"{where}: {said}: " + "; ".join(texts)
    measured = f"{ASIO_HOST} woke at most {host_late(host_worst)} us late around it"
    if records:
        measured += f", {DRIVER_HOST} at most {behind(driver_worst) if driver_worst else 0} us"
    else:
        measured += f"; the driver host's threads were not recorded"
    return [], f"{where}: nothing measured explains it ({measured}){counted}"


def take_option(argv, name):
    """The value after `name` in argv, both taken out of it; None without the option, and
    ValueError where it has no value."""
    if name not in argv:
        return None
    i = argv.index(name)
    if i + 1 >= len(argv):
        raise ValueError(name)
    value = argv[i + 1]
    del argv[i:i + 2]
    return value


def main(argv):
    try:
        threshold_us = int(take_option(argv, "--threshold-us") or 2000)
        cpus_path = take_option(argv, "--cpus")
        dispatch_path = take_option(argv, "--driver-host")
        report_path = take_option(argv, "--report")
    except ValueError:
        argv = []
    if len(argv) != 3:
        print("usage:", " ".join(" ".join(__doc__.strip().splitlines()[2:4]).split()), file=sys.stderr)
        return 2
    callbacks, glitches = read_timeline(argv[1])
    actions = read_actions(argv[2])
    records = read_dispatch(dispatch_path)
    probes = read_probes(cpus_path)
    if not callbacks:
        print("stream time line: no callbacks")
        return 0
    origin = callbacks[0][0]
    # The driver host's callbacks from the stream's start on (its own start is not the stream's).
    records = [r for r in records if r[0] >= origin and r[0] <= callbacks[-1][0]]
    stalls = [("host", s) for s in host_stalls(callbacks, threshold_us)]
    stalls += [("driver", s) for s in dispatch_stalls(records, threshold_us)]
    events = [(t, "  " + what) for t, what in actions]
    near = {}
    alone = 0
    for side, (first, last, worst) in stalls:
        # The thread was due a lateness before it came: that is when the stall began.
        late = host_late(worst) if side == "host" else behind(worst)
        began = worst[0] - late / 1e6
        beside = [what for t, what in actions if began - NEAR_S <= t <= last[0]]
        for what in sorted(set(w.split(":")[0] for w in beside)):
            near[what] = near.get(what, 0) + 1
        alone += 0 if beside else 1
        if side == "host":
            text = f"stall of {ASIO_HOST}: {host_text(worst)}"
            if last is not first:
                text += f", periods {first[2]}-{last[2]}"
        else:
            text = f"stall of {DRIVER_HOST}: a callback done {dispatch_text(worst)}"
            if last is not first:
                text += f", {(last[0] - first[0]) * 1e3 + last[4] / 1e3:.1f} ms of late callbacks"
        events.append((worst[0], text))
    for t, text in sorted(events):
        print(f"{t - origin:8.3f} s  {text}")
    driver_errors = read_driver_errors(report_path)
    explained = [explain(g, callbacks, records, threshold_us, origin, probes, driver_errors=driver_errors)
                 for g in glitches]
    for _, text in explained:
        print(text)
    host_count = sum(1 for side, _ in stalls if side == "host")
    summary = f"stream time line: {host_count} stalls of {ASIO_HOST} over {threshold_us} us"
    if dispatch_path:
        worst = max((behind(r) for r in records), default=0)
        summary += (f", {len(stalls) - host_count} of the driver host's dispatch threads "
                    f"(at most {worst} us late, {len(records)} callbacks)")
    if stalls:
        kinds = ", ".join(f"{what} {n}" for what, n in sorted(near.items()))
        summary += f"; within {NEAR_S} s after: {kinds or 'nothing'}; {alone} beside no action"
    print(summary)
    if explained:
        named = [kinds for kinds, _ in explained]
        line = f"glitches beside a stall of a stream thread: {sum(1 for kinds in named if kinds)} of {len(explained)}"
        counts = [f"{kind} {sum(1 for kinds in named if kind in kinds)}" for kind in KINDS
                  if any(kind in kinds for kinds in named)]
        if counts:
            line += " (" + ", ".join(counts) + ")"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
