#!/usr/bin/env python3
"""The stream's threads beside what else happened, on one time line.

    stream_timeline.py TIMELINE ACTIONS [--driver-host DISPATCH] [--cpus CPUS] [--report REPORT]
                       [--threshold-us US] [--proc DIR]

TIMELINE is asiohost's --timeline file (a line per callback of the ASIO host's streaming thread:
wall-clock time, run, period, CPU, lateness, then its time on a processor and waiting for one since
the callback before, in microseconds; then a line per glitch of the loopback: "glitch RUN FIRST LAST
SAMPLE", the callbacks around it counted from the run's first); ACTIONS has a line per thing done
meanwhile (wall-clock time, then what); DISPATCH is the driver host's time line (`hvhost ctl
timeline write`: a line per callback of its dispatch threads, which carry the USB transfers:
wall-clock start, thread, CPU, lateness, time taken, run and waits, how late the thread came back
from its sleep and how long it then waited for the clock's lock, in microseconds; what); CPUS is
hvcpustalls' output, when the probes ran (its header: the probes' priority, the span they ran over
and the processors they ran on; then a line per tick at which some processor woke late: wall-clock
time, then each processor's lateness in microseconds), which tells the machine's stalls from other
work on a processor; REPORT is asiohost's report of the stream, whose `driver:` line has the errors
the driver counted over the whole stream and whose `loopback:` line counts the glitches (the time
line lists only the first few); DIR is where the machine's stat and cpuinfo are read (/proc): on a
virtual machine that does not count the time its host takes away, a thread's time on a processor is
not its own work alone.
A callback of the driver host's is as late as it ended after it was due: the output request that
answers an input is sent in the callback that completes the input.

Prints how many lines of each file could not be read (left out); each stall of either thread
(callbacks in a row later than the threshold, as one) in time order among the actions, times from
the stream's first callback; then, for each glitch, a line with its time, a line for each cause of
the stalls in its window (what made it, the callback it is about, why, and its share) and a line for
the worst stall on either side, or that nothing measured explains it (with the errors the driver
counted); then the summary lines: how many stalls of each and how many came within half a second of
an action, by action, how many glitches a stall explains, and how many the report counts where it
lists fewer.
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
# The files are written in ASCII: int() and float() would also take other digits, underscores and
# words such as nan.
WHOLE_TEXT = re.compile(r"-?[0-9]+")
TIME_TEXT = re.compile(r"[0-9]+(\.[0-9]+)?")


def whole(text):
    """A whole number of a time line's field; ValueError for anything else or past NUMBER_LIMIT."""
    return wholes((text,))[0]


def wholes(texts):
    """The whole numbers of a line's fields (a tuple); ValueError for anything else or past
    NUMBER_LIMIT."""
    if not all(WHOLE_TEXT.fullmatch(text) for text in texts):
        raise ValueError(texts)
    values = tuple(map(int, texts))
    if values and (max(values) > NUMBER_LIMIT or min(values) < -NUMBER_LIMIT):
        raise ValueError(texts)
    return values


def moment(text):
    """A wall-clock time in seconds; ValueError for anything but a finite time from the epoch on."""
    if not TIME_TEXT.fullmatch(text):
        raise ValueError(text)
    value = float(text)
    if not 0 <= value <= NUMBER_LIMIT:
        raise ValueError(text)
    return value


def keep_plausible(records, durations, skipped, what):
    """The records whose durations (microseconds, `durations` gives them) are no longer than the
    file's time span and a second more, the others counted in `skipped[what]`: a damaged field
    must not become a stall longer than the stream."""
    if not records:
        return records
    bound = (max(r[0] for r in records) - min(r[0] for r in records) + 1) * 1e6
    kept = [r for r in records if max(durations(r), default=0) <= bound]
    if len(kept) < len(records):
        skipped[what] = skipped.get(what, 0) + len(records) - len(kept)
    return kept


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
    before it, its own time on a processor, the processor it waited on before it, its count in
    its run) and its glitches. Its time on a processor is counted from one callback to the next: a
    callback's is in the line after it, and the processor it waited on is its previous callback's.
    A line left out still counts as a callback of the run it stands in: the glitches name their
    windows by the callbacks counted from the run's first."""
    callbacks = []
    entries = read_records(path, timeline_entry, skipped, ASIO_HOST_LINES, damaged=True)
    glitches = [e for kind, e in filter(None, entries) if kind == "glitch"]
    read = [(*entry[1], i) for i, entry in enumerate(entries) if entry and entry[0] == "callback"]
    in_order = keep_in_order(read, skipped, ASIO_HOST_LINES)
    in_order = keep_plausible(in_order, lambda e: e[4:7], skipped, ASIO_HOST_LINES)
    counts = callback_counts(entries, {e[7]: (e[1], e[2]) for e in in_order})
    for i, entry in enumerate(in_order):
        previous = callbacks[-1] if callbacks and callbacks[-1][1] == entry[1] else None
        following = in_order[i + 1] if i + 1 < len(in_order) and in_order[i + 1][1] == entry[1] else None
        passed = max(entry[2] - previous[2] - 1, 0) if previous else 0
        callbacks.append((*entry[:7], passed, following[5] if following else -1,
                          previous[3] if previous else entry[3], counts[entry[7]]))
    return callbacks, glitches


def callback_counts(entries, kept):
    """Each kept callback's count in its run (`kept` gives the run and period of each kept one by
    its place among the lines read), lines left out counted where they stand: in the run of the
    kept lines around them, else in the earlier run (the first, before any). Each callback has a
    period of its own, so no more are counted between two kept ones than the periods between."""
    counts, numbered, current, pending, period = {}, {}, None, 0, -1
    for i, entry in enumerate(entries):
        if entry is not None and entry[0] == "glitch":
            continue
        if i not in kept:
            pending += 1
            continue
        run, at = kept[i]
        if current is None or run == current:
            counts[run] = counts.get(run, 0) + min(pending, max(at - period - 1, 0))
        pending, current, period = 0, run, at
        numbered[i] = counts.get(run, 0)
        counts[run] = numbered[i] + 1
    return numbered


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


def read_records(path, parse, skipped, what, damaged=False):
    """What `parse` makes of each line's fields in the file at `path`, leaving out comments and
    blank lines; a line it cannot read (it gives None or fails) is counted in `skipped[what]`, and
    kept as None where `damaged` asks for it."""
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
        if record is not None or damaged:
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
    return keep_plausible(sorted(records, key=lambda r: r[0]), lambda r: r[3:10], skipped, DRIVER_HOST_LINES)


class Stall:
    """What the late probes of a processor (or of every one at once) cover of a span: the
    microseconds of it, the worst lateness among them, each late tick's lateness by processor and
    the stretches (s) they were late over, within the span."""

    def __init__(self, covered=0, worst=0, ticks=(), late_over=()):
        self.covered, self.worst, self.ticks, self.late_over = covered, worst, ticks, late_over

    def said(self, who, at_once=""):
        text = f"{who} {self.worst} us late{at_once}"
        return text if self.covered >= self.worst else f"{text}, {self.covered} us of it over the stall"

    def at_once_with(self, other):
        """The microseconds this and `other` were late at the same time."""
        return round(sum(max(min(a1, b1) - max(a0, b0), 0) for a0, a1 in merged(self.late_over)
                         for b0, b1 in merged(other.late_over)) * 1e6)


def merged(intervals):
    """Intervals joined where they overlap, in order."""
    joined = []
    for first, last in sorted(intervals):
        if joined and first <= joined[-1][1]:
            joined[-1] = (joined[-1][0], max(joined[-1][1], last))
        else:
            joined.append((first, last))
    return joined


def covered_us(intervals, began, ended):
    """How much of [began, ended] the intervals (s) cover, in microseconds."""
    return round(sum(max(min(last, ended) - max(first, began), 0) for first, last in merged(intervals)) * 1e6)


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
        over = [(max(t, began), min(t + n / 1e6, ended)) for t, n, _ in late]
        return Stall(covered_us(over, began, ended), max((n for _, n, _ in late), default=0),
                     [lates for _, _, lates in late], over)


def read_probes(path, skipped):
    """hvcpustalls' output as Probes and what made it unusable: (None, why) without it (no file, no
    header naming its processors, or one naming a processor twice). A line that does not match
    the header, or stands out of the longest run of lines in time order, leaves the time from the
    line kept before it to the one kept after it unprobed."""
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
    # Each line read, or None where it cannot be; of those read, the most that stand in time order
    # and hold latenesses no longer than the probes ran are kept.
    parsed = []
    for line in lines:
        fields = line.split()
        if not fields or line.startswith("#") or line.startswith("summary:"):
            continue
        try:
            if not processors or len(fields) != len(processors) + 1:
                raise ValueError(line)
            parsed.append((moment(fields[0]), dict(zip(processors, wholes(fields[1:]))), len(parsed)))
        except ValueError:
            skipped[PROBE_LINES] = skipped.get(PROBE_LINES, 0) + 1
            parsed.append(None)
    kept = keep_in_order([tick for tick in parsed if tick], skipped, PROBE_LINES)
    kept = {tick[2] for tick in keep_plausible(kept, lambda tick: tick[1].values(), skipped, PROBE_LINES)}
    ticks, holes, previous, unreadable = [], [], -math.inf, False
    for tick in parsed:
        if tick is None or tick[2] not in kept:
            unreadable = True
            continue
        if unreadable:
            holes.append((previous, tick[0]))
            unreadable = False
        ticks.append(tick[:2])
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
    """The ASIO host's callbacks around a glitch: those of its run counted from the one whose
    output came back there (less two) to the one that took it in (the host takes in a buffer of
    input a callback, whatever period the device was at). By their count, not by their place among
    the lines read: a line left out must not move the window."""
    run, first, last, _ = glitch
    return [c for c in callbacks if c[1] == run and first <= c[10] <= last]


# What did a glitch, by the stalls that can explain it and the evidence for each part of them. A
# stall of a callback has parts, each weighed on its own evidence, where and when the thread was:
# its wait to start (from its due time to its start, on the processor the thread waited on: its
# previous callback's; for the driver host's, less the wait for the clock's lock, which is ours)
# and its work (from its start to its end, on the processor it ran on). A part is judged only
# where it is out of the ordinary for its thread, or the longest of its stall; behind a callback
# that held the thread up (the driver host's callback under way, or the ASIO host's own previous
# buffer switch), only what is left of the wait counts.
# The machine's causes rest on the probes of hvcpustalls (a thread on each processor at a priority
# above all of ours, so that only the machine can hold one up): a probe late at a tick had its
# processor from the tick to its wake-up, and covers only that much of a part. Every processor's
# probe late at once; the probes of both dispatch threads' processors late at once; the probe of
# the processor a callback ran on late inside it; or the probe of the processor a thread waited on
# late (alone, or with others, or the only one probed). Where the machine covers half of a part it
# is named, with its share; the rest of the part is ours where the thread's own time line has
# evidence for it: a callback whose wall time was mostly neither its time on a processor nor waits
# for one was blocked in our own code; one that ran long on a processor did our own work, unless
# the machine may have taken that time (it does not report stolen time, and no probe above the
# stream's threads spoke for the processor); a thread that waited for a processor whose probe ran
# on time lost it to other work. Probes that did not run above the stream's threads name no
# machine's cause (a thread of ours can hold them up). Without the probes, the time lines still
# tell our own blocks, waits for our own lock and, where the machine reports stolen time, our own
# work, but not the machine from other work on a processor.
MACHINE = "every processor late at once"
INSIDE = "a stall inside a callback"
BUSY = "other work on the stream thread's processor"
BOTH_DISPATCH = "the processors of both dispatch threads late at once"
ONE_CPU = "a stream thread woken late on its processor alone"
SOME_CPUS = "a stream thread woken late on its processor, others late too"
BRIEFLY = "a stream thread woken late on its processor, others only briefly"
ONE_PROBED = "a stream thread woken late on its processor, the only one probed"
WOKEN_UNPROBED = "woken late: the machine or other work on its processor (not probed)"
HELD_UNPROBED = "kept off its processor: the machine or other work on it (not probed)"
BLOCKED = "our own callback blocked"
LOCKED = "our own clock's lock"
OWN_WORK = "our own work in a callback"
OWN_OR_MACHINE = "our own work or the machine"
KINDS = (MACHINE, BOTH_DISPATCH, INSIDE, BUSY, ONE_CPU, SOME_CPUS, BRIEFLY, ONE_PROBED, WOKEN_UNPROBED,
         HELD_UNPROBED, BLOCKED, LOCKED, OWN_WORK, OWN_OR_MACHINE)
# The kinds that only the probes would tell apart.
UNTOLD = (WOKEN_UNPROBED, HELD_UNPROBED, OWN_OR_MACHINE)
HOST_CALLBACK = "the ASIO host's buffer switch"
NOT_PROBED = "run with --cpu-probes to tell them apart"
NO_STEAL = "this machine does not report time taken from it"
ASIO_HOST_LINES = "the ASIO host's time line"
DRIVER_HOST_LINES = "the driver host's time line"
PROBE_LINES = "the probes' output"
ACTION_LINES = "the actions"
# A part of a stall is out of the ordinary for its thread past this many times the thread's own
# 90th percentile over the stream (and past the probes' threshold).
ORDINARY_TIMES = 2


class Cause:
    """What made a part of a stall (kind None: nothing measured), why it is said, for our own
    causes the callback's name, the callback it is about (`about`: its words, `subject`: itself),
    the part it is about (`part`: its span) and how much of the part it carries (us, and for the
    machine's said)."""

    def __init__(self, kind, detail, name=None, share=0, share_text=""):
        self.kind, self.detail, self.name = kind, detail, name
        self.share, self.share_text = share, share_text
        self.about, self.subject, self.part = "", None, None

    def add(self, detail):
        self.detail = "; ".join(d for d in (self.detail, detail) if d)


class Part:
    """A part of a callback's stall: [began, ended] (us long) on processor `cpu`."""

    def __init__(self, began, ended, cpu):
        self.began, self.ended, self.cpu = began, ended, cpu
        self.us = max(round((ended - began) * 1e6), 0)


def ninetieth(values):
    ordered = sorted(values)
    return ordered[(len(ordered) - 1) * 9 // 10] if ordered else 0


class Ordinary:
    """How long a part of each stream thread's callbacks may last before it is out of the ordinary
    for that thread: ORDINARY_TIMES its 90th percentile over the stream, at least `floor_us`. The
    ASIO host's wait to start and buffer switch; each dispatch thread's wait and callback."""

    def __init__(self, callbacks, records, floor_us):
        def past(values):
            return max(floor_us, ORDINARY_TIMES * ninetieth(values))
        self.host_wait = past(host_late(c) for c in callbacks)
        self.host_work = past(c[8] for c in callbacks if c[8] >= 0)
        threads = {r[1] for r in records}
        self.dispatch_wait = {t: past(r[3] for r in records if r[1] == t) for t in threads}
        self.dispatch_work = {t: past(r[4] for r in records if r[1] == t) for t in threads}
        self.floor_us = floor_us


class Judge:
    """Weighs the parts of stalls on their evidence: the probes (None: `unprobed` says why), the
    lateness under which a probe counts as on time, whether a thread's time on a processor is its
    own (`own_run`: false on a machine that does not report the time taken from it) and what is
    ordinary for each thread."""

    def __init__(self, probes, unprobed, cpu_threshold_us, own_run=True, ordinary=None):
        self.probes, self.unprobed, self.threshold_us = probes, unprobed, cpu_threshold_us
        self.own_run = own_run
        self.ordinary = ordinary or Ordinary((), (), cpu_threshold_us)

    def not_probed(self, part):
        """Why the probes cannot speak for `part`'s processor over it; "" where they can."""
        if self.probes is None:
            return self.unprobed
        if self.probes.covers(part.cpu, part.began, part.ended):
            return ""
        return f"CPU {part.cpu} was not probed over it"

    def stalled(self, cpu, part):
        return self.probes.stalled(cpu, part.began, part.ended, self.threshold_us)

    def weigh(self, part, machine, ours):
        """The causes of `part`: the machine's where its probes cover half of it, ours where the
        thread's own evidence carries the rest (or all of it, with the machine's share beside), and
        what nothing measured explains. `ours`: the first takes what the others (each with its
        share) leave."""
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
        return named + shared(ours, rest, note)

    def processor(self, part, where, both=None, inside=False):
        """The machine's cause over `part` from the probes, None where they saw nothing late: every
        processor at once, both dispatch threads' (`both`: (the other thread's processors, what the
        stand-by did)), or its own processor, `inside` a callback or while the thread waited on it
        (alone, with others, or the only one probed); `where` says which. Of these the one that
        covers the most of the part, every processor's and both threads' where they come close."""
        every, own = self.stalled(None, part), self.stalled(part.cpu, part)
        if every.covered and (2 * every.covered >= part.us or every.covered >= own.covered):
            return Cause(MACHINE, f"every processor {every.worst} us late or more at once", share=every.covered,
                         share_text=every.said("every processor", " at once"))
        if not own.covered:
            return None
        if not inside and both:
            others, detail = both
            other = [self.stalled(o, part) for o in others]
            at_once = min(own.at_once_with(s) for s in other) if others else 0
            if at_once and (2 * at_once >= part.us or at_once >= own.covered):
                lates = ", ".join(f"CPU {o} {s.worst} us" for o, s in zip(others, other))
                return Cause(BOTH_DISPATCH, f"{detail}; CPU {part.cpu} {own.worst} us late, {lates}",
                             share=at_once, share_text=f"CPU {part.cpu} {own.worst} us late, {lates} at once")
        share = own.said(f"CPU {part.cpu}")
        detail = f"CPU {part.cpu} itself {own.worst} us late {where}"
        if inside:
            return Cause(INSIDE, detail, share=own.covered, share_text=share)
        if len(self.probes.processors) < 2:
            return Cause(ONE_PROBED, detail, share=own.covered, share_text=share)
        # The others late within the same wait, and for how long: as long as its own, or briefly.
        others = {o: self.stalled(o, part).covered for o in self.probes.processors if o != part.cpu}
        others = {o: us for o, us in others.items() if us > 0}
        if not others:
            return Cause(ONE_CPU, detail, share=own.covered, share_text=share)
        kind = SOME_CPUS if 2 * max(others.values()) >= own.covered else BRIEFLY
        spans = sorted(set(others.values()), reverse=True)
        late = ", ".join("CPU " + ", ".join(str(o) for o in sorted(others) if others[o] == us) + f" for {us} us"
                         for us in spans)
        return Cause(kind, f"{detail}; others late meanwhile: {late}", share=own.covered, share_text=share)

    def wake(self, part, waited, both=None):
        """The wait of a thread to start its callback over `part`, `waited` us of it for a
        processor (-1: not recorded)."""
        why = self.not_probed(part)
        waits = f", waited {waited} us for a processor" if waited >= 0 else ""
        if why:
            return [Cause(WOKEN_UNPROBED, f"{part.us} us late on CPU {part.cpu}{waits}; {why}", share=part.us)]
        machine = self.processor(part, "meanwhile", both)
        on_time = "" if machine else ", whose probe ran on time"
        held = Cause(BUSY, f"waited {waited} us for CPU {part.cpu}{on_time}", share=waited)
        if waited >= 0 and 2 * waited >= part.us:
            return self.weigh(part, machine, [held])
        # A wait for a processor under half of it still carries its share.
        ours = [Cause(None, f"the probe of CPU {part.cpu} ran on time" if on_time else "")]
        return self.weigh(part, machine, ours + ([held] if waited > self.threshold_us else []))

    def lock(self, part):
        """The wait of a dispatch thread for the clock's lock, held by a thread of ours, over `part`."""
        ours = Cause(LOCKED, f"waited {part.us} us for the clock's lock after it woke")
        why = self.not_probed(part)
        return shared([ours], part.us, "") if why else self.weigh(part, self.processor(part, "meanwhile"), [ours])

    def work(self, part, name, ran, during=0):
        """The work of callback `name` over `part`: `ran` us of it on a processor and `during` us
        waiting for one (ran -1: not recorded)."""
        why = self.not_probed(part)
        machine = None if why else self.processor(part, "inside it", inside=True)
        on_time = "" if machine or why else f"; the probe of CPU {part.cpu} ran on time inside it"
        if ran < 0:
            ours = Cause(None, f"the time {name} ran on a processor was not recorded", share=part.us)
            return [ours] if why else self.weigh(part, machine, [ours])
        during = max(during, 0)
        blocked = part.us - ran - during
        spent = f"ran {ran} us of its {part.us} us, waited {during} us for a processor"
        if name == HOST_CALLBACK:
            spent = f"ran {ran} us on CPU {part.cpu}"
        held_kind = HELD_UNPROBED if why else BUSY
        held = Cause(held_kind, f"waited {during} us for CPU {part.cpu} inside it" + (", whose probe ran on time"
                                                                                       if on_time else ""), name)
        if blocked >= max(ran, during):
            ours = [Cause(BLOCKED, spent + on_time, name)]
        elif ran >= during:
            ours = [self.own_work(spent + on_time, name, why)]
        else:
            ours = [held]
        if ours[0] is not held and during > self.threshold_us:
            # A wait for a processor beside it carries its own share.
            held.share = during
            ours.append(held)
        if not why:
            return self.weigh(part, machine, ours)
        # Our own work and blocks the time line tells without the probes; where some ran, it says
        # they did not cover this processor then.
        for cause in ours:
            if cause.kind in UNTOLD or self.probes is not None:
                cause.add(why)
        return shared(ours, part.us, "")

    def own_work(self, spent, name, why):
        """Our own work in a callback, where its time on a processor is its own: the machine
        reports the time it takes away, or a probe above the stream's threads speaks for it."""
        if self.own_run or not why and self.probes.outrank():
            return Cause(OWN_WORK, spent, name)
        below = "" if why else (f", and the probes ran {self.probes.rank()}, not above the stream's threads, which "
                                "can hold them up")
        return Cause(OWN_OR_MACHINE, f"{spent}; {NO_STEAL}{below}", name)


def shared(ours, us, note):
    """Our causes of `us` microseconds of a part: the first takes what the others (each with its
    share) leave, and the note; it is left out where nothing is left and another stands."""
    first, others = ours[0], ours[1:]
    for other in others:
        other.share = min(other.share, us)
        us -= other.share
    first.share = us
    first.add(note)
    return ([first] if us > 0 or not others else []) + others


def judged_parts(parts, held=False):
    """The parts of a stall worth judging, each (part, how, its thread's ordinary, the callback it
    is about, its words): those out of the ordinary, or else the longest; behind a callback that
    `held` it up, only those out of the ordinary (what is left of its own)."""
    longer = [p for p in parts if p[0].us > p[2]]
    return longer if longer or held else [max(parts, key=lambda p: p[0].us)]


def judge_parts(parts, held=False):
    """The causes of the parts of a callback's stall worth judging (judged_parts)."""
    causes = []
    for part, judged, _, subject, words in judged_parts(parts, held):
        for cause in about(judged(part), subject, words):
            cause.part = cause.part or (part.began, part.ended)
            causes.append(cause)
    return causes


def about(causes, subject, words):
    """`causes`, each told which callback it is about."""
    for cause in causes:
        cause.subject, cause.about = subject, words
    return causes


def host_subject(c, switch=False):
    """The ASIO host's callback `c` (or its buffer switch) as a cause is about it, and its words."""
    if switch:
        return ("host switch", c[0]), f"the ASIO host's buffer switch at period {c[2]}"
    return ("host", c[0]), f"the ASIO host's callback at period {c[2]}"


def host_causes(c, judge, held_us=0):
    """What made the ASIO host's callback `c` late or long: its wait, on the processor its previous
    callback ran on, less the `held_us` a callback of ours held it up, and its own buffer switch,
    on its own."""
    late, ran = host_late(c), c[8]
    due = c[0] - late / 1e6
    wait = Part(min(due + held_us / 1e6, c[0]), c[0], c[9])
    work = Part(c[0], c[0] + max(ran, 0) / 1e6, c[3])
    # What is left of the wait is its own where it is out of the ordinary and more than the held.
    return judge_parts([(wait, lambda p: judge.wake(p, c[6]), max(judge.ordinary.host_wait, held_us),
                         *host_subject(c)),
                        (work, lambda p: judge.work(p, HOST_CALLBACK, ran), judge.ordinary.host_work,
                         *host_subject(c, switch=True))], held_us > 0)


def host_holders(c, host, late_driver):
    """What of ours held the ASIO host's callback `c` up from its due time: its own previous
    buffer switch still running, or a callback of the driver host's under way (the host waits for
    the periods the dispatch delivers); each (the cause's subject, how long in microseconds)."""
    due = c[0] - host_late(c) / 1e6
    ends = []
    before = [p for p in host if p[1] == c[1] and p[0] < c[0]]
    if before and before[-1][8] > 0:
        ends.append((host_subject(before[-1], switch=True)[0], before[-1][0] + before[-1][8] / 1e6))
    ends += [(driver_subject(r), r[0] + r[4] / 1e6) for r in late_driver if r[0] - r[3] / 1e6 <= due]
    # One that ended after the host started did not hold it up.
    return [(subject, round((end - due) * 1e6)) for subject, end in ends if due < end <= c[0]]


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


def driver_subject(r):
    return ("driver", r[0], r[1])


def dispatch_causes(r, records, judge, origin):
    """What made the driver host's callback `r` done late: a callback it waited for (judged on its
    own), the rest of its wait to start, less its wait for the clock's lock (the last of it), and
    its own work."""
    due, start = r[0] - r[3] / 1e6, r[0]
    words = f"{r[10]} at {r[0] - origin:.3f} s"
    causes, waited_from = [], due
    held = holder(r, records)
    if held:
        h, us = held
        work = Part(h[0], h[0] + h[4] / 1e6, h[2])
        causes = about(judge.work(work, h[10], h[5], h[7]), driver_subject(h), f"{h[10]} at {h[0] - origin:.3f} s")
        for cause in causes:
            cause.part = cause.part or (work.began, work.ended)
            cause.add(f"it held up {r[10]} {us} us")
        waited_from = min(due + us / 1e6, start)
    locked = min(max(start - max(r[9], 0) / 1e6, waited_from), start) if r[8] >= 0 else start
    wait_floor = judge.ordinary.dispatch_wait.get(r[1], judge.threshold_us)
    parts = [(Part(waited_from, locked, waited_on(r, records)),
              lambda p: judge.wake(p, r[6], both=standby_late(r, judge, records)), wait_floor),
             (Part(locked, start, r[2]), judge.lock, judge.threshold_us),
             (Part(start, start + r[4] / 1e6, r[2]), lambda p: judge.work(p, r[10], r[5], r[7]),
              judge.ordinary.dispatch_work.get(r[1], judge.threshold_us))]
    parts = [(*p, driver_subject(r), words) for p in parts if p[1] is not judge.lock or p[0].us > 0]
    return causes + judge_parts(parts, held is not None)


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


def said_cause(cause):
    """A cause as the glitch's lines say it: its kind, the callback it is about, why and its share."""
    detail = f": {cause.detail}" if cause.detail else ""
    if cause.kind:
        return f"{cause.kind}: {cause.about}{detail}; {cause.share} us of the stall"
    return f"nothing measured explains {cause.share} us of {cause.about}{detail}"


def glitch_causes(host, late_host, late_driver, records, judge, origin):
    """The causes of the late callbacks in a glitch's window (`host`: the ASIO host's callbacks in
    it), each callback's of a kind said once, a callback that held up another told so."""
    # The host waits for the periods the dispatch delivers: a dispatch stall already under way
    # when the host's period was due made the host late, and comes first; the host's own
    # evidence counts beside it.
    host_due = late_host[0][0] - host_late(late_host[0]) / 1e6 if late_host else None
    under_way = [r for r in late_driver if late_host and r[0] - r[3] / 1e6 <= host_due <= r[0] + r[4] / 1e6]
    causes = [x for r in under_way for x in dispatch_causes(r, records, judge, origin)]
    notes = []
    for c in late_host:
        held = host_holders(c, [p for p in host if p in late_host], late_driver)
        notes += [(subject, f"it held up the ASIO host's callback at period {c[2]} {us} us") for subject, us in held]
        causes += host_causes(c, judge, max((us for _, us in held), default=0))
    causes += [x for r in late_driver if r not in under_way for x in dispatch_causes(r, records, judge, origin)]
    for subject, note in notes:
        # Said once, with the first of its causes.
        said = next((cause for cause in causes if cause.subject == subject and cause.kind), None)
        if said:
            said.add(note)
    # One callback's cause said once (a callback that held up others is judged once, its parts
    # of one kind add up); every callback's own stays, whatever its kind.
    merged, parts = {}, {}
    for cause in causes:
        key = (cause.kind, cause.name, cause.subject)
        if key not in merged:
            merged[key], parts[key] = cause, {cause.part}
            continue
        if cause.part not in parts[key]:
            merged[key].share += cause.share
            parts[key].add(cause.part)
        for said in cause.detail.split("; "):
            if said not in merged[key].detail:
                merged[key].add(said)
    return list(merged.values())


def explain(glitch, callbacks, records, threshold_us, origin, judge, driver_errors=None):
    """(the kinds of what did it, none where nothing measured explains it; the glitch's lines: the
    glitch, then a line per cause, per stall and for the driver's errors where nothing measured
    explains it)."""
    host = around(callbacks, glitch)
    sample = glitch[3]
    counted = [f"  the driver counted {driver_errors} over the stream"] if driver_errors else []
    if not host:
        return [], "\n".join([f"glitch at input sample {sample}: nothing measured explains it (no callback "
                               "around it)", *counted])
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
    stalls = []
    if late_host:
        stalls.append(f"  stall: {ASIO_HOST} woke {host_text(host_worst)}, "
                      f"{(at[0] - host_worst[0]) * 1e3:.1f} ms before it")
    if late_driver:
        stalls.append(f"  stall: {DRIVER_HOST} finished a callback {dispatch_text(driver_worst)}, "
                      f"{(at[0] - driver_worst[0]) * 1e3:.1f} ms before it")
    if not stalls:
        measured = f"{ASIO_HOST} woke at most {host_late(host_worst)} us late around it"
        if records:
            measured += f", {DRIVER_HOST} at most {behind(driver_worst) if driver_worst else 0} us"
        else:
            measured += "; the driver host's threads were not recorded"
        return [], "\n".join([f"{where}: nothing measured explains it", f"  measured: {measured}", *counted])
    causes = glitch_causes(host, late_host, late_driver, records, judge, origin)
    named = [cause for cause in causes if cause.kind]
    said = [f"  - {said_cause(cause)}" for cause in causes if cause.kind or cause.share > judge.threshold_us]
    if not named:
        return [], "\n".join([f"{where}: nothing measured explains it", *said, *stalls, *counted])
    kinds = [kind for kind in KINDS if any(cause.kind == kind for cause in named)]
    return kinds, "\n".join([f"{where}:", *said, *stalls])


def own_run_reported(proc):
    """Whether a thread's time on a processor, as the kernel counts it, was its own: on a machine
    without a hypervisor, or one whose kernel counts the time the hypervisor took away (steal in
    `proc`/stat, since boot); without that count a thread "runs" while the host has its processor."""
    flags = [line.partition(":")[2].split() for line in read_lines(os.path.join(proc, "cpuinfo"))
             if line.startswith("flags")]
    if not any("hypervisor" in said for said in flags):
        return True
    for line in read_lines(os.path.join(proc, "stat")):
        fields = line.split()
        if len(fields) > 8 and fields[0] == "cpu":
            try:
                return whole(fields[8]) > 0
            except ValueError:
                return False
    return False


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
        proc = take_option(argv, "--proc") or "/proc"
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
    judge = Judge(probes, unprobed, CPU_THRESHOLD_US, own_run=own_run_reported(proc),
                  ordinary=Ordinary(callbacks, records, CPU_THRESHOLD_US))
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
        # What only the probes would tell apart, where they did not run.
        untold = [kind for kind in UNTOLD if any(kind in kinds for kinds in named)]
        hint = ""
        if untold and not cpus_path:
            hint = f"; {NO_STEAL}: {NOT_PROBED}" if OWN_OR_MACHINE in untold else f"; {NOT_PROBED}"
        if counts:
            line += " (" + ", ".join(counts) + hint + ")"
        print(line)
    counted = read_glitch_count(report_path)
    if counted is not None and counted > len(glitches):
        print(f"glitches counted: {counted} (only the first {len(glitches)} listed)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
