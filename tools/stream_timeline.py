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
CPUS is hvcpustalls' output (a line per tick at which some processor woke late: wall-clock time,
then each processor's lateness in microseconds), which tells a stall of one processor from one of
the whole machine; REPORT is asiohost's report of the stream, whose `driver:` line has the errors
the driver counted over the whole stream.
A callback of the driver host's is as late as it ended after it was due: the output request that
answers an input is sent in the callback that completes the input.

Prints each stall of either (callbacks in a row later than the threshold, as one) in time order
among the actions, times from the stream's first callback; then, for each glitch, the stall on
either side that matches it and what made that stall, or that nothing measured explains it (with
the errors the driver counted); then the summary lines: how many stalls of each and how many came
within half a second of an action, by action, and how many glitches a stall explains.
"""
import os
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
# The stand-by dispatch thread wakes this long after a timer was due, to run it if the first thread
# has not (the driver host's own setting).
STANDBY_DELAY_US = int(os.environ.get("HV_DISPATCH_STANDBY_US", "500"))


def read_timeline(path):
    """The ASIO host's callbacks (t, run, period, cpu, late, ran, waited, periods passed over
    before it) and its glitches."""
    callbacks, glitches = [], []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if line.startswith("#"):
                continue
            if len(fields) == 5 and fields[0] == "glitch":
                glitches.append(tuple(int(v) for v in fields[1:]))
            elif len(fields) == 7:
                t, run, period, cpu, late, ran, waited = float(fields[0]), *map(int, fields[1:])
                passed = 0
                if callbacks and callbacks[-1][1] == run:
                    passed = max(period - callbacks[-1][2] - 1, 0)
                callbacks.append((t, run, period, cpu, late, ran, waited, passed))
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


def read_cpus(path):
    """The ticks at which some processor woke late: (t, {processor: lateness}); None without
    hvcpustalls' output (no file, or no header naming its processors)."""
    if not path:
        return None
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    header = next((line for line in lines if line.startswith("# wall-clock time of the deadline")), None)
    if header is None:
        return None
    names = header.partition("(us):")[2].split()
    processors = [int(name[3:]) for name in names if name.startswith("cpu") and name[3:].isdigit()]
    ticks = []
    for line in lines:
        fields = line.split()
        if line.startswith("#") or len(fields) != len(processors) + 1 or not processors:
            continue
        try:
            ticks.append((float(fields[0]), dict(zip(processors, map(int, fields[1:])))))
        except ValueError:
            pass
    return ticks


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
# Ours, with the callback's name: one whose wall time was mostly neither its time on a processor nor
# waits for one was blocked in our own code; one that ran long on a processor whose probe was on
# time did our own work. A thread that waited for a processor whose probe ran on time lost it to
# other work. Without such evidence nothing measured explains the glitch.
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
    """What made a stall (None: nothing measured), why it is said, and for our own causes the
    callback's name."""

    def __init__(self, kind, detail, name=None):
        self.kind, self.detail, self.name = kind, detail, name

    def label(self):
        return f"{self.kind}: {self.name}" if self.name else self.kind


def late_over(late, tick, began, ended, threshold_us):
    """`late` where a probe that woke that late at `tick` reaches into [began, ended] (0: on time,
    or outside it)."""
    return late if late > threshold_us and tick <= ended and tick + late / 1e6 >= began else 0


def probe_late(lates, cpu, tick, began, ended, threshold_us):
    """How late processor `cpu`'s probe woke at `tick` where that late wake-up reaches into
    [began, ended] (0: on time, outside it, or not probed)."""
    return late_over(lates.get(cpu, 0), tick, began, ended, threshold_us)


def machine_stall(cpus, began, ended, threshold_us):
    """The tick over [began, ended] at which every processor woke latest, if all were late."""
    late = [(least, t) for t, lates in cpus
            if (least := late_over(min(lates.values()), t, began, ended, threshold_us))]
    return max(late) if late else None


def machine_cause(cpus, began, ended, threshold_us):
    """The whole machine's stall over [began, ended], if every processor's probe was late at once."""
    stall = machine_stall(cpus, began, ended, threshold_us)
    return Cause(MACHINE, f"every processor {stall[0]} us late or more at once") if stall else None


def processor_stall(cpus, cpu, began, ended, threshold_us):
    """How late processor `cpu`'s probe woke at worst over [began, ended] (0: never late, or unknown)."""
    return max((probe_late(lates, cpu, t, began, ended, threshold_us) for t, lates in cpus), default=0)


def waited_kind(cpu, own, waited):
    """A thread that waited `waited` us for processor `cpu`, whose probe came `own` us late."""
    # The thread counts as waiting from its wake-up to its first run: a processor the machine
    # stopped after the wake-up was queued to it looks the same, but there its own probe thread
    # came as late.
    if own and 2 * own >= waited:
        return woken_kind(cpu, own)
    return Cause(BUSY, f"waited {waited} us for CPU {cpu}, whose probe ran on time")


def woken_kind(cpu, own):
    """A thread woken late on processor `cpu`, whose probe came `own` us late."""
    if own:
        return Cause(ONE_CPU, f"CPU {cpu} itself {own} us late meanwhile")
    return Cause(None, f"the probe of CPU {cpu} ran on time")


def host_kind(c, cpus, threshold_us):
    """What made the ASIO host's callback `c` late or long."""
    if cpus is None:
        return Cause(None, NO_PROBES)
    late, ran, waited, cpu = host_late(c), max(c[5], 0), c[6], c[3]
    due = c[0] - late / 1e6
    # Its time on a processor since its previous callback, and from its due time on.
    began, ended = due - ran / 1e6, c[0]
    stall = machine_cause(cpus, began, ended, threshold_us)
    if stall:
        return stall
    own = processor_stall(cpus, cpu, began, ended, threshold_us)
    if ran > late:
        if own:
            return Cause(INSIDE, f"CPU {cpu} itself {own} us late inside it")
        return Cause(OWN_WORK, f"ran {ran} us on CPU {cpu}, whose probe ran on time", HOST_CALLBACK)
    if waited >= 0 and 2 * waited >= late:
        return waited_kind(cpu, own, waited)
    return woken_kind(cpu, own)


def callback_kind(r, cpus, threshold_us):
    """What made the driver host's callback `r` take as long as it did: its processor stopped
    inside it, a block in our own code, our own work, or other work on its processor."""
    start, end, cpu, took, ran, during, what = r[0], r[0] + r[4] / 1e6, r[2], r[4], r[5], r[7], r[10]
    own = processor_stall(cpus, cpu, start, end, threshold_us)
    if own:
        return Cause(INSIDE, f"CPU {cpu} itself {own} us late inside {what}")
    if ran < 0:
        return Cause(None, f"the time {what} ran on a processor was not recorded")
    during = max(during, 0)
    blocked = took - ran - during
    spent = f"ran {ran} us of its {took} us, waited {during} us for a processor"
    if blocked >= max(ran, during):
        return Cause(BLOCKED, spent, what)
    if ran >= during:
        return Cause(OWN_WORK, f"{spent}; the probe of CPU {cpu} ran on time", what)
    return Cause(BUSY, f"{what} waited {during} us for CPU {cpu}, whose probe ran on time")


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


def other_processors(r, records, cpus):
    """The processors the other dispatch thread may have been on at `r`: the one of its nearest
    callback in time, or, when it ran none, every other one (it never shares the first thread's)."""
    others = [o for o in records if o[1] != r[1]]
    if others:
        return [min(others, key=lambda o: abs(o[0] - r[0]))[2]]
    return sorted({cpu for _, lates in cpus for cpu in lates if cpu != r[2]})


def start_kind(r, records, cpus, threshold_us):
    """What made the driver host's callback `r` start late."""
    due, start, late, cpu, waited = r[0] - r[3] / 1e6, r[0], r[3], r[2], r[6]
    own = processor_stall(cpus, cpu, due, start, threshold_us)
    if waited >= 0 and 2 * waited >= late:
        return waited_kind(cpu, own, waited)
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
        others = other_processors(r, records, cpus)
        other = [processor_stall(cpus, o, due, start, threshold_us) for o in others]
        if others and all(other):
            lates = ", ".join(f"CPU {o} {n} us" for o, n in zip(others, other))
            return Cause(BOTH_DISPATCH, f"{detail.format(past_standby)}; CPU {cpu} {own} us late, {lates}")
    return woken_kind(cpu, own)


def dispatch_kind(r, records, cpus, threshold_us):
    """What made the driver host's callback `r` done late."""
    if cpus is None:
        return Cause(None, NO_PROBES)
    due, end = r[0] - r[3] / 1e6, r[0] + r[4] / 1e6
    stall = machine_cause(cpus, due, end, threshold_us)
    if stall:
        return stall
    held = holder(r, records)
    if held:
        h, us = held
        cause = callback_kind(h, cpus, threshold_us)
        cause.detail = f"{cause.detail}; it held up {r[10]} {us} us"
        return cause
    if r[4] >= r[3]:
        return callback_kind(r, cpus, threshold_us)
    return start_kind(r, records, cpus, threshold_us)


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


def explain(glitch, callbacks, records, threshold_us, origin, cpus=None, cpu_threshold_us=500,
            driver_errors=None):
    """(what did it or None, the glitch's line)."""
    host = around(callbacks, glitch)
    sample = glitch[3]
    counted = f"; the driver counted {driver_errors} over the stream" if driver_errors else ""
    if not host:
        return None, (f"glitch at input sample {sample}: nothing measured explains it (no callback around "
                      f"it){counted}")
    begin, end, at = host[0][0], host[-1][0], host[-1]
    where = f"glitch at {at[0] - origin:.2f} s (input sample {sample})"
    host_worst = max(host, key=host_done)
    # A callback of the driver host stalled from its due time to its end.
    driver = [r for r in records if r[0] - r[3] / 1e6 <= end and r[0] + r[4] / 1e6 >= begin]
    driver_worst = max(driver, key=behind) if driver else None
    texts, causes = [], []
    host_due = None
    if host_done(host_worst) > min(threshold_us, HOST_OUTPUT_DUE_US):
        texts.append(f"{ASIO_HOST} woke {host_text(host_worst)}, "
                     f"{(at[0] - host_worst[0]) * 1e3:.1f} ms before it")
        host_due = host_worst[0] - host_late(host_worst) / 1e6
        causes.append(host_kind(host_worst, cpus, cpu_threshold_us))
    if driver_worst and behind(driver_worst) > threshold_us:
        r = driver_worst
        texts.append(f"{DRIVER_HOST} finished a callback {dispatch_text(r)}, "
                     f"{(at[0] - r[0]) * 1e3:.1f} ms before it")
        cause = dispatch_kind(r, records, cpus, cpu_threshold_us)
        # The host waits for the periods the dispatch delivers: a dispatch stall already under way
        # when the host's period was due made the host late, and is what did it; the host's own
        # evidence (its wait for a processor, its processor's probe) counts where it has none.
        if host_due is not None and r[0] - r[3] / 1e6 <= host_due <= r[0] + r[4] / 1e6:
            causes.insert(0, cause)
        else:
            causes.append(cause)
    if texts:
        # The machine's stall explains whatever else stalled with it.
        cause = next((c for c in causes if c.kind == MACHINE), None) or \
            next((c for c in causes if c.kind), causes[0])
        if cause.kind is None:
            return None, f"{where}: nothing measured explains it ({cause.detail}){counted}: " + "; ".join(texts)
        return cause.kind, f"{where}: {cause.label()} ({cause.detail}): " + "; ".join(texts)
    measured = f"{ASIO_HOST} woke at most {host_late(host_worst)} us late around it"
    if records:
        measured += f", {DRIVER_HOST} at most {behind(driver_worst) if driver_worst else 0} us"
    else:
        measured += f"; the driver host's threads were not recorded"
    return None, f"{where}: nothing measured explains it ({measured}){counted}"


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
    cpus = read_cpus(cpus_path)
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
    explained = [explain(g, callbacks, records, threshold_us, origin, cpus, driver_errors=driver_errors)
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
        kinds = [kind for kind, _ in explained if kind]
        line = f"glitches beside a stall of a stream thread: {len(kinds)} of {len(explained)}"
        if kinds:
            line += " (" + ", ".join(f"{kind} {kinds.count(kind)}" for kind in KINDS
                                     if kind in kinds) + ")"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
