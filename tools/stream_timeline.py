#!/usr/bin/env python3
"""The stream's threads beside what else happened, on one time line.

    stream_timeline.py TIMELINE ACTIONS [--driver-host DISPATCH] [--cpus CPUS] [--report REPORT]
                       [--threshold-us US]

TIMELINE is asiohost's --timeline file (a line per callback of the ASIO host's streaming thread:
wall-clock time, run, period, CPU, lateness, then its time on a processor and waiting for one
since the callback before, in microseconds; then a line per glitch
of the loopback: "glitch RUN FIRST LAST SAMPLE", the periods around it); ACTIONS has a line per
thing done meanwhile (wall-clock time, then what); DISPATCH is the driver host's time line
(`hvhost ctl timeline write`: a line per callback of its dispatch threads, which carry the USB
transfers: wall-clock start, thread, CPU, lateness, time taken, run and waits, how late the thread
came back from its sleep and how long it then waited for the clock's lock, in microseconds; what);
CPUS is hvcpustalls' output, when the probes ran (its header: the probes' priority, the span they
ran over and the processors they ran on; then a line per tick at which some processor woke late:
wall-clock time, then each processor's lateness in microseconds), which tells the machine's stalls
from other work on a processor; REPORT is asiohost's report of the stream, whose `driver:` line has
the errors the driver counted over the whole stream and whose `loopback:` line counts the glitches
(the time line lists only the first few).
A callback of the driver host's is as late as it ended after it was due: the output request that
answers an input is sent in the callback that completes the input.

Prints how many lines of each file could not be read (left out); each stall of either thread
(callbacks in a row later than the threshold, as one) in time order among the actions, times from
the stream's first callback; then, for each glitch, the worst stall on either side that matches it
and what made each stall in its window (every cause that carries part of it, with its share), or
that nothing measured explains it (with the errors the driver counted); then the summary lines: how
many stalls of each and how many came within half a second of an action, by action, how many
glitches a stall explains, and how many the report counts where it lists fewer.
"""
import bisect
import math
import os
import re
import sys

NEAR_S = 0.5
# A probe later than this woke late; below it, a processor's ordinary wake-up jitter.
CPU_THRESHOLD_US = 500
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
    match = re.fullmatch(r"[ \t\n\v\f\r]*([+-]?)([0-9]+)", text or "")
    if not match:
        return fallback
    # Past the long's range, strtol gives its end: no need to read every digit.
    digits = match.group(2).lstrip("0")[:len(str(LONG_MAX)) + 1] or "0"
    return min(max(int(match.group(1) + digits), LONG_MIN), LONG_MAX)


# The stand-by dispatch thread wakes this long after a timer was due, to run it if the first thread
# has not (the driver host's own setting).
STANDBY_DELAY_US = environment_number(os.environ.get("HV_DISPATCH_STANDBY_US"), 500)


# A number past this is no time or count any of these files holds: the line is damaged.
NUMBER_LIMIT = 2**53


def whole(text):
    """A whole number of a time line's field; ValueError for anything else or past NUMBER_LIMIT."""
    return wholes((text,))[0]


def wholes(texts):
    """The whole numbers of a line's fields (a tuple); ValueError for anything else or past
    NUMBER_LIMIT."""
    values = tuple(map(int, texts))
    if values and (max(values) > NUMBER_LIMIT or min(values) < -NUMBER_LIMIT):
        raise ValueError(texts)
    return values


def moment(text):
    """A wall-clock time in seconds; ValueError for anything but a finite time from the epoch on."""
    value = float(text)
    if not 0 <= value <= NUMBER_LIMIT:
        raise ValueError(text)
    return value


def timeline_entry(fields):
    """A line of the ASIO host's time line: ("glitch", (run, first, last, sample)) or ("callback",
    (t, run, period, cpu, late, ran, waited))."""
    if len(fields) == 5 and fields[0] == "glitch":
        return "glitch", wholes(fields[1:])
    if len(fields) == 7:
        return "callback", (moment(fields[0]), *wholes(fields[1:]))
    return None


def read_timeline(path, skipped):
    """The ASIO host's callbacks (t, run, period, cpu, late, ran, waited, periods passed over
    before it, its own time on a processor, the processor it waited on before it) and its
    glitches. Its time on a processor is counted from one callback to the next: a callback's is
    in the line after it, and the processor it waited on is its previous callback's."""
    callbacks, glitches = [], []
    entries = read_records(path, timeline_entry, skipped, ASIO_HOST_LINES)
    in_order = keep_in_order([e for kind, e in entries if kind == "callback"], skipped, ASIO_HOST_LINES)
    glitches = [e for kind, e in entries if kind == "glitch"]
    for i, entry in enumerate(in_order):
        previous = callbacks[-1] if callbacks and callbacks[-1][1] == entry[1] else None
        following = in_order[i + 1] if i + 1 < len(in_order) and in_order[i + 1][1] == entry[1] else None
        passed = max(entry[2] - previous[2] - 1, 0) if previous else 0
        callbacks.append((*entry, passed, following[5] if following else -1,
                          previous[3] if previous else entry[3]))
    return callbacks, glitches


def read_lines(path):
    """The lines of the file at `path` (none without one, or where it is missing), bytes that are
    not UTF-8 replaced (the line they are in reads as damaged); a file that cannot be read is said
    on the standard error."""
    if not path:
        return
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                yield line.rstrip("\n")
    except FileNotFoundError:
        return
    except OSError as error:
        print(f"stream_timeline.py: cannot read {path}: {error.strerror or error}", file=sys.stderr)


def read_records(path, parse, skipped, what):
    """What `parse` makes of each line's fields in the file at `path`, leaving out comments and
    blank lines; a line it cannot read (it gives None or fails) is counted in `skipped[what]`."""
    records = []
    for line in read_lines(path):
        fields = line.split()
        if not fields or line.startswith("#"):
            continue
        try:
            record = parse(fields)
        except ValueError:
            record = None
        if record is None:
            skipped[what] = skipped.get(what, 0) + 1
        else:
            records.append(record)
    return records


def keep_in_order(records, skipped, what):
    """The most records (by their time, the first field) that stand in time order, the others
    counted in `skipped[what]`: one line out of place must not take the rest with it."""
    tails, ends, parent = [], [], []
    for i, record in enumerate(records):
        at = bisect.bisect_right(tails, record[0])
        parent.append(ends[at - 1] if at else None)
        if at == len(tails):
            tails.append(record[0])
            ends.append(i)
        else:
            tails[at], ends[at] = record[0], i
    kept, i = [], ends[-1] if ends else None
    while i is not None:
        kept.append(records[i])
        i = parent[i]
    if len(kept) < len(records):
        skipped[what] = skipped.get(what, 0) + len(records) - len(kept)
    return kept[::-1]


def read_dispatch(path, skipped):
    """The driver host's callbacks: (t, thread, cpu, late, took, ran, waited before, during, woke
    late, lock, what)."""
    records = read_records(path, lambda f: (moment(f[0]), *wholes(f[1:10]), f[10]) if len(f) == 11 else None,
                           skipped, DRIVER_HOST_LINES)
    # Written as the callbacks ended; a line's place is its start.
    return sorted(records, key=lambda r: r[0])


class Stall:
    """What the late probes of a processor (or of every one at once) cover of a span: the
    microseconds of it, the worst lateness among them and each late tick's lateness by processor."""

    def __init__(self, covered=0, worst=0, ticks=()):
        self.covered, self.worst, self.ticks = covered, worst, ticks

    def said(self, who, at_once=""):
        text = f"{who} {self.worst} us late{at_once}"
        return text if self.covered >= self.worst else f"{text}, {self.covered} us of it over the stall"


def covered_us(intervals, began, ended):
    """How much of [began, ended] the intervals (s) cover, in microseconds."""
    total, reach = 0.0, began
    for first, last in sorted(intervals):
        first, last = max(first, reach), min(last, ended)
        if last > first:
            total += last - first
            reach = last
    return round(total * 1e6)


class Probes:
    """hvcpustalls' output: the ticks at which some processor woke late, (t, {processor: lateness})
    within the span they ran over; the processors probed, that span (first and last tick's
    wall-clock time, None where the file does not say), the stretches of lines that do not match
    the header, and the probes' real-time priority (0: none; None where the file does not say)."""

    def __init__(self, ticks, processors, span, holes, priority):
        self.processors, self.span, self.holes, self.priority = processors, span, holes, priority
        # A tick outside the span they say they ran over is no probe's.
        self.ticks = [tick for tick in ticks if span and span[0] <= tick[0] <= span[1]]

    def outrank(self):
        """Whether the probes ran above every thread of the stream: only then is a late probe the
        machine's."""
        return self.priority is not None and self.priority > STREAM_TOP_PRIORITY

    def rank(self):
        if self.priority is None:
            return "at a priority they do not name"
        return f"at real-time priority {self.priority}" if self.priority else "at no real-time priority"

    def covers(self, cpu, began, ended):
        """Whether processor `cpu` was probed all through [began, ended]."""
        return (self.span is not None and cpu in self.processors
                and self.span[0] <= began and ended <= self.span[1]
                and not any(first <= ended and last >= began for first, last in self.holes))

    def stalled(self, cpu, began, ended, threshold_us):
        """What processor `cpu`'s probes late by more than the threshold cover of [began, ended]
        (a probe late at a tick had its processor from the tick to its wake-up); None: every
        processor at once, by each tick's least lateness (never with one processor probed)."""
        if cpu is None and len(self.processors) < 2:
            return Stall()
        late = []
        for t, lates in self.ticks:
            n = min(lates.values()) if cpu is None else lates.get(cpu, 0)
            if n > threshold_us and t < ended and t + n / 1e6 > began:
                late.append((t, n, lates))
        return Stall(covered_us([(t, t + n / 1e6) for t, n, _ in late], began, ended),
                     max((n for _, n, _ in late), default=0), [lates for _, _, lates in late])


def read_probes(path, skipped):
    """hvcpustalls' output as Probes and what made it unusable: (None, why) without it (no file, no
    header naming its processors, or one naming a processor twice). A line that does not match
    the header leaves the time from the readable line before it to the one after it unprobed."""
    if not path:
        return None, NOT_PROBED
    lines = list(read_lines(path))
    header = next((line for line in lines if line.startswith("# wall-clock time of the deadline")), None)
    if header is None:
        return None, f"the probes' output was not used (no header naming the processors in {path})"
    names = header.partition("(us):")[2].split()
    processors = [int(said.group(1)) for name in names if (said := re.fullmatch(r"cpu([0-9]{1,9})", name))]
    twice = sorted({cpu for cpu in processors if processors.count(cpu) > 1})
    if twice:
        return None, f"the probes' output was not used (its header names CPU {twice[0]} twice)"
    priority, span = None, None
    for line in lines:
        if line == "# probes at no real-time priority":
            priority = 0
        elif (said := re.fullmatch(r"# probes at real-time priority ([0-9]{1,9})", line)):
            priority = int(said.group(1))
        elif (said := re.fullmatch(r"# probed from ([0-9.]+) to ([0-9.]+) \(wall-clock s\)", line)):
            try:
                span = (moment(said.group(1)), moment(said.group(2)))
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
            tick = (moment(fields[0]), dict(zip(processors, wholes(fields[1:]))))
            if tick[0] < previous:
                raise ValueError(line)
        except ValueError:
            skipped[PROBE_LINES] = skipped.get(PROBE_LINES, 0) + 1
            unreadable = True
            continue
        if unreadable:
            holes.append((previous, tick[0]))
            unreadable = False
        ticks.append(tick)
        previous = tick[0]
    if unreadable:
        holes.append((previous, math.inf))
    return Probes(ticks, processors, span, holes, priority), None


def read_actions(path, skipped):
    def action(fields):
        return moment(fields[0]), " ".join(fields[1:])
    return read_records(path, action, skipped, ACTION_LINES)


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
        ran = f"ran {c[8]} us, " if c[8] >= 0 else ""
        text += f" ({ran}waited {c[6]} us for a processor)"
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


# What did a glitch, by the stalls that can explain it and the evidence for each part of them. A
# stall of a callback has two parts, each weighed on its own evidence, where and when the thread
# was: its wait to start (from its due time to its start, on the processor the thread waited on:
# its previous callback's) and its work (from its start to its end, on the processor it ran on).
# The machine's causes rest on the probes of hvcpustalls (a thread on each processor at a priority
# above all of ours, so that only the machine can hold one up): a probe late at a tick had its
# processor from the tick to its wake-up, and covers only that much of a part. Every processor's
# probe late at once; the probes of both dispatch threads' processors late; the probe of the
# processor a callback ran on late inside it; or the probe of the processor a thread waited on
# late (alone, or with others). Where the machine covers half of a part it is named, with its
# share; the rest of the part is ours where the thread's own time line has evidence for it: a
# callback whose wall time was mostly neither its time on a processor nor waits for one was
# blocked in our own code; one that ran long on a processor did our own work; a thread that waited
# for a processor whose probe ran on time lost it to other work. Probes that did not run above the
# stream's threads name no machine's cause (a thread of ours can hold them up). Without the
# probes, the time lines still tell our own work and blocks, but not the machine from other work
# on a processor.
MACHINE = "every processor late at once"
INSIDE = "a stall inside a callback"
BUSY = "other work on the stream thread's processor"
BOTH_DISPATCH = "the processors of both dispatch threads late at once"
ONE_CPU = "a stream thread woken late on its processor alone"
SOME_CPUS = "a stream thread woken late on its processor, others late too"
WOKEN_UNPROBED = "woken late: the machine or other work on its processor (not probed)"
HELD_UNPROBED = "kept off its processor: the machine or other work on it (not probed)"
BLOCKED = "our own callback blocked"
OWN_WORK = "our own work in a callback"
KINDS = (MACHINE, BOTH_DISPATCH, INSIDE, BUSY, ONE_CPU, SOME_CPUS, WOKEN_UNPROBED, HELD_UNPROBED, BLOCKED, OWN_WORK)
HOST_CALLBACK = "the ASIO host's buffer switch"
NOT_PROBED = "run with --cpu-probes to tell them apart"
ASIO_HOST_LINES = "the ASIO host's time line"
DRIVER_HOST_LINES = "the driver host's time line"
PROBE_LINES = "the probes' output"
ACTION_LINES = "the actions"


class Cause:
    """What made a part of a stall (kind None: nothing measured), why it is said, for our own
    causes the callback's name, the callback it is about (`about`: its words, `subject`: itself),
    and how much of the part it carries (us, and for the machine's said)."""

    def __init__(self, kind, detail, name=None, share=0, share_text=""):
        self.kind, self.detail, self.name = kind, detail, name
        self.share, self.share_text = share, share_text
        self.about, self.subject = "", None

    def label(self):
        return f"{self.kind}: {self.name}" if self.name else self.kind

    def add(self, detail):
        self.detail = "; ".join(d for d in (self.detail, detail) if d)


class Part:
    """A part of a callback's stall: [began, ended] (us long) on processor `cpu`."""

    def __init__(self, began, ended, cpu):
        self.began, self.ended, self.cpu = began, ended, cpu
        self.us = max(round((ended - began) * 1e6), 0)


class Judge:
    """Weighs the parts of stalls on their evidence: the probes (None: `unprobed` says why) and
    the lateness under which a probe counts as on time."""

    def __init__(self, probes, unprobed, cpu_threshold_us):
        self.probes, self.unprobed, self.threshold_us = probes, unprobed, cpu_threshold_us

    def not_probed(self, part):
        """Why the probes cannot speak for `part`'s processor over it; "" where they can."""
        if self.probes is None:
            return self.unprobed
        if self.probes.covers(part.cpu, part.began, part.ended):
            return ""
        return f"CPU {part.cpu} was not probed over it"

    def stalls(self, part):
        """The whole machine's and `part`'s processor's late probes over it."""
        args = (part.began, part.ended, self.threshold_us)
        return self.probes.stalled(None, *args), self.probes.stalled(part.cpu, *args)

    def weigh(self, part, machine, ours):
        """The causes of `part`: the machine's where its probes cover half of it, ours where the
        thread's own evidence carries the rest (or all of it, with the machine's share beside), and
        what nothing measured explains."""
        named, note, rest = [], "", part.us
        if machine and self.probes.outrank() and 2 * machine.share >= part.us:
            machine.share = min(machine.share, part.us)
            named.append(machine)
            rest -= machine.share
        elif machine and self.probes.outrank():
            note, rest = f"the machine's share: {machine.share_text}", part.us - machine.share
        elif machine:
            note = (f"{machine.share_text}, but the probes ran {self.probes.rank()}, not above the stream's "
                    "threads, which can hold them up")
        if named and rest <= self.threshold_us:
            return named
        ours.share = rest
        ours.add(note)
        return named + [ours]

    def processor(self, part, where, both=None, inside=False):
        """The machine's cause over `part` from the probes, None where they saw nothing late: every
        processor at once, both dispatch threads' (`both`: (the other thread's processors, what the
        stand-by did)), or its own processor, `inside` a callback or while the thread waited on it
        (alone or with others); `where` says which."""
        every, own = self.stalls(part)
        if every.covered and 2 * every.covered >= own.covered:
            return Cause(MACHINE, f"every processor {every.worst} us late or more at once", share=every.covered,
                         share_text=every.said("every processor", " at once"))
        if not own.covered:
            return None
        if not inside and both:
            others, detail = both
            other = [self.probes.stalled(o, part.began, part.ended, self.threshold_us) for o in others]
            if others and all(s.covered for s in other):
                lates = ", ".join(f"CPU {o} {s.worst} us" for o, s in zip(others, other))
                return Cause(BOTH_DISPATCH, f"{detail}; CPU {part.cpu} {own.worst} us late, {lates}",
                             share=min(own.covered, *(s.covered for s in other)),
                             share_text=f"CPU {part.cpu} {own.worst} us late, {lates}")
        share = own.said(f"CPU {part.cpu}")
        if inside:
            return Cause(INSIDE, f"CPU {part.cpu} itself {own.worst} us late {where}", share=own.covered,
                         share_text=share)
        # Late at the same ticks as its own: the others that stalled with it.
        others = sorted(o for o in self.probes.processors if o != part.cpu
                        and any(lates.get(o, 0) > self.threshold_us for lates in own.ticks))
        detail = f"CPU {part.cpu} itself {own.worst} us late {where}"
        if others:
            return Cause(SOME_CPUS, detail + ", " + ", ".join(f"CPU {o}" for o in others) + " too",
                         share=own.covered, share_text=share)
        return Cause(ONE_CPU, detail, share=own.covered, share_text=share)

    def wake(self, part, waited, both=None):
        """The wait of a thread to start its callback over `part`, `waited` us of it for a
        processor (-1: not recorded)."""
        why = self.not_probed(part)
        waits = f", waited {waited} us for a processor" if waited >= 0 else ""
        if why:
            return [Cause(WOKEN_UNPROBED, f"{part.us} us late on CPU {part.cpu}{waits}; {why}", share=part.us)]
        machine = self.processor(part, "meanwhile", both)
        on_time = "" if machine else ", whose probe ran on time"
        if waited >= 0 and 2 * waited >= part.us:
            ours = Cause(BUSY, f"waited {waited} us for CPU {part.cpu}{on_time}")
        else:
            ours = Cause(None, f"the probe of CPU {part.cpu} ran on time" if on_time else "")
        return self.weigh(part, machine, ours)

    def work(self, part, name, ran, during=0):
        """The work of callback `name` over `part`: `ran` us of it on a processor and `during` us
        waiting for one (ran -1: not recorded)."""
        why = self.not_probed(part)
        machine = None if why else self.processor(part, "inside it" if name == HOST_CALLBACK else f"inside {name}",
                                                  inside=True)
        on_time = "" if machine or why else f"; the probe of CPU {part.cpu} ran on time inside it"
        if ran < 0:
            ours = Cause(None, f"the time {name} ran on a processor was not recorded", share=part.us)
            return [ours] if why else self.weigh(part, machine, ours)
        during = max(during, 0)
        blocked = part.us - ran - during
        spent = f"ran {ran} us of its {part.us} us, waited {during} us for a processor"
        if name == HOST_CALLBACK:
            spent = f"ran {ran} us on CPU {part.cpu}"
        if blocked >= max(ran, during):
            ours = Cause(BLOCKED, spent + on_time, name)
        elif ran >= during:
            ours = Cause(OWN_WORK, spent + on_time, name)
        elif why:
            ours = Cause(HELD_UNPROBED, f"{name} waited {during} us for CPU {part.cpu}")
        else:
            on_time = ", whose probe ran on time" if on_time else ""
            ours = Cause(BUSY, f"{name} waited {during} us for CPU {part.cpu}{on_time}")
        if why:
            # Our own work and blocks the time line tells without the probes; where some ran, it
            # says they did not cover this processor then.
            ours.share = part.us
            if ours.kind == HELD_UNPROBED or self.probes is not None:
                ours.add(why)
            return [ours]
        return self.weigh(part, machine, ours)


def judged_parts(parts, floor_us):
    """The parts of a stall worth judging: those longer than the floor, or the longest."""
    longer = [p for p in parts if p[0].us > floor_us]
    return longer or [max(parts, key=lambda p: p[0].us)]


def about(causes, subject, words):
    """`causes`, each told which callback it is about."""
    for cause in causes:
        cause.subject, cause.about = subject, words
    return causes


def host_causes(c, judge):
    """What made the ASIO host's callback `c` late or long: its wait, on the processor its previous
    callback ran on, and its own buffer switch, on its own."""
    late, ran = host_late(c), c[8]
    due = c[0] - late / 1e6
    wait, work = Part(due, c[0], c[9]), Part(c[0], c[0] + max(ran, 0) / 1e6, c[3])
    causes = []
    for part, judged in judged_parts([(wait, lambda p: judge.wake(p, c[6])),
                                      (work, lambda p: judge.work(p, HOST_CALLBACK, ran))], judge.threshold_us):
        causes += judged(part)
    return about(causes, ("host", c[0]), f"the ASIO host's callback at period {c[2]}")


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


def waited_on(r, records):
    """The processor `r`'s thread waited on before it: that of its thread's previous callback."""
    before = [o for o in records if o[1] == r[1] and o[0] < r[0]]
    return max(before, key=lambda o: o[0])[2] if before else r[2]


def standby_late(r, judge, records):
    """Past the stand-by's own wake-up, the first thread's processor and the stand-by's stalled
    together, which no stand-by covers: (the other thread's processors, what the stand-by did),
    None where the stand-by was not that late. The stand-by ran it, back late from its sleep (or
    late for it in a run of timers it took over), or the first thread ran it and the stand-by had
    not come. A stand-by back in time was held up by the first thread, not by its own processor."""
    if r[1] != STANDBY:
        past, detail = r[3] - STANDBY_DELAY_US, "the stand-by had not come {} us past its own wake-up"
    elif r[8] >= 0:
        past, detail = r[8] - STANDBY_DELAY_US, "the stand-by woke {} us past its own wake-up"
    else:
        past, detail = r[3] - STANDBY_DELAY_US, "the stand-by ran it {} us past its own wake-up"
    if judge.probes is None or STANDBY_DELAY_US < 0 or past <= judge.threshold_us:
        return None
    return other_processors(r, records, judge.probes), detail.format(past)


def about_dispatch(causes, r, origin):
    return about(causes, ("driver", r[0], r[1]), f"{r[10]} at {r[0] - origin:.3f} s")


def dispatch_causes(r, records, judge, origin):
    """What made the driver host's callback `r` done late: a callback it waited for (judged on its
    own), the rest of its wait to start, and its own work."""
    due, start = r[0] - r[3] / 1e6, r[0]
    causes, waited_from = [], due
    held = holder(r, records)
    if held:
        h, us = held
        for cause in about_dispatch(judge.work(Part(h[0], h[0] + h[4] / 1e6, h[2]), h[10], h[5], h[7]), h, origin):
            cause.add(f"it held up {r[10]} {us} us")
            causes.append(cause)
        waited_from = min(due + us / 1e6, start)
    wait = Part(waited_from, start, waited_on(r, records))
    work = Part(start, start + r[4] / 1e6, r[2])
    parts = [(wait, lambda p: judge.wake(p, r[6], both=standby_late(r, judge, records))),
             (work, lambda p: judge.work(p, r[10], r[5], r[7]))]
    # Behind a callback that held it up, only what is left of its own counts.
    parts = [p for p in parts if p[0].us > judge.threshold_us] if held else judged_parts(parts, judge.threshold_us)
    own = []
    for part, judged in parts:
        own += judged(part)
    return causes + about_dispatch(own, r, origin)


def host_done(c):
    """How long after its period was due the ASIO host's callback had written its output."""
    return host_late(c) + max(c[8], 0)


def read_driver_errors(path):
    """What the driver counted over the stream, from the `driver:` line of asiohost's report: its
    counters that are not 0 ("input USB errors 3"), "" when none is, None without the line."""
    lines = [line for line in read_lines(path) if line.startswith("driver: input USB errors ")]
    if not lines:
        return None
    counters, _, state = lines[0][len("driver: "):].partition(";")
    counted = []
    for counter in counters.split(","):
        name, _, value = counter.strip().rpartition(" ")
        if re.fullmatch(r"[0-9]*[1-9][0-9]*", value):
            counted.append(f"{name} {value}")
    # Another program cleared them meanwhile: what it had counted is lost.
    at_least = "at least " if "cleared the counters" in state else ""
    return at_least + ", ".join(counted) if counted else ""


def read_glitch_count(path):
    """How many glitches asiohost's report counts on its loopback line (it lists only the first
    few in the time line); None without it."""
    for line in read_lines(path):
        if (said := re.match(r"loopback: .*; ([0-9]+) glitches, longest glitch", line)):
            try:
                return whole(said.group(1))
            except ValueError:
                return None
    return None


def said_cause(cause, shares):
    """A cause as the glitch's line says it; among others (`shares`), with its share, and where
    its kind does not name the callback, the callback's."""
    share = f"; {cause.share} us of the stall" if shares else ""
    whose = f"{cause.about}: " if shares and not cause.name else ""
    if cause.kind:
        return f"{cause.label()} ({whose}{cause.detail}{share})"
    detail = f" ({cause.detail})" if cause.detail else ""
    return f"nothing measured explains {cause.share} us of {cause.about}{detail}"


def explain(glitch, callbacks, records, threshold_us, origin, judge, driver_errors=None):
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
        # evidence counts beside it.
        host_due = host_worst[0] - host_late(host_worst) / 1e6
        under_way = [r for r in late_driver if late_host and r[0] - r[3] / 1e6 <= host_due <= r[0] + r[4] / 1e6]
        causes = [x for r in under_way for x in dispatch_causes(r, records, judge, origin)]
        causes += [x for c in late_host for x in host_causes(c, judge)]
        causes += [x for r in late_driver if r not in under_way
                   for x in dispatch_causes(r, records, judge, origin)]
        # One callback's cause said once (a callback that held up others is judged once); every
        # callback's own stays, whatever its kind.
        merged = {}
        for cause in causes:
            key = (cause.kind, cause.name, cause.subject)
            if key not in merged:
                merged[key] = cause
                continue
            for said in cause.detail.split("; "):
                if said not in merged[key].detail:
                    merged[key].add(said)
        named = [cause for cause in merged.values() if cause.kind]
        if not named:
            detail = next((cause.detail for cause in merged.values() if cause.detail), "")
            return [], f"{where}: nothing measured explains it ({detail}){counted}: " + "; ".join(texts)
        said = [cause for cause in merged.values() if cause.kind or cause.share > judge.threshold_us]
        line = ", and ".join(said_cause(cause, len(said) > 1) for cause in said)
        kinds = [kind for kind in KINDS if any(cause.kind == kind for cause in named)]
        return kinds, f"{where}: {line}: " + "; ".join(texts)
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
    # A name from a damaged file is printed as it came, whatever the terminal takes.
    sys.stdout.reconfigure(errors="backslashreplace")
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
    if not 0 <= threshold_us <= NUMBER_LIMIT:
        print(f"stream_timeline.py: --threshold-us {threshold_us}: a lateness in microseconds, 0 or more",
              file=sys.stderr)
        return 2
    skipped = {}
    callbacks, glitches = read_timeline(argv[1], skipped)
    actions = read_actions(argv[2], skipped)
    records = read_dispatch(dispatch_path, skipped)
    probes, unprobed = read_probes(cpus_path, skipped)
    if cpus_path and probes is None:
        print(unprobed)
    for what, n in skipped.items():
        lines = "line" if n == 1 else "lines"
        print(f"skipped {n} {lines} of {what} that could not be read or stood out of time order")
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
    judge = Judge(probes, unprobed, CPU_THRESHOLD_US)
    explained = [explain(g, callbacks, records, threshold_us, origin, judge, driver_errors=driver_errors)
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
    counted = read_glitch_count(report_path)
    if counted is not None and counted > len(glitches):
        print(f"glitches counted: {counted} (only the first {len(glitches)} listed)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
