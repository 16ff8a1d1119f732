#!/usr/bin/env python3
"""The host's streaming thread beside what else happened, on one time line.

    stream_timeline.py TIMELINE ACTIONS [--threshold-us US]

TIMELINE is asiohost's --timeline file (a line per callback: wall-clock time, run, period, CPU,
lateness, run and wait in microseconds); ACTIONS has a line per thing done meanwhile (wall-clock
time, then what). Prints each stall of the thread (callbacks in a row later than the threshold,
as one) in time order among the actions, times from the stream's first callback, then a summary
line: how many stalls, and how many came within half a second of an action, by action.
"""
import sys

NEAR_S = 0.5


def read_callbacks(path):
    callbacks = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) != 7 or line.startswith("#"):
                continue
            t, run, period, cpu, late, ran, waited = float(fields[0]), *map(int, fields[1:])
            callbacks.append((t, run, period, cpu, late, ran, waited))
    return callbacks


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


def stalls_of(callbacks, threshold_us):
    """Runs of callbacks later than the threshold: (start, end, worst callback)."""
    stalls, current = [], None
    for c in callbacks:
        if c[4] > threshold_us:
            if current and current[1][1] == c[1]:
                worst = c if c[4] > current[2][4] else current[2]
                current = (current[0], c, worst)
            else:
                if current:
                    stalls.append(current)
                current = (c, c, c)
        elif current:
            stalls.append(current)
            current = None
    if current:
        stalls.append(current)
    return stalls


def main(argv):
    threshold_us = 2000
    if "--threshold-us" in argv:
        i = argv.index("--threshold-us")
        threshold_us = int(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    callbacks = read_callbacks(argv[1])
    actions = read_actions(argv[2])
    if not callbacks:
        print("stream time line: no callbacks")
        return 0
    origin = callbacks[0][0]
    stalls = stalls_of(callbacks, threshold_us)
    events = [(t, "  " + what) for t, what in actions]
    near = {}
    alone = 0
    for first, last, worst in stalls:
        # The thread was due a lateness before it came: that is when the stall began.
        began = worst[0] - worst[4] / 1e6
        beside = [what for t, what in actions if began - NEAR_S <= t <= last[0]]
        for what in sorted(set(w.split(":")[0] for w in beside)):
            near[what] = near.get(what, 0) + 1
        alone += 0 if beside else 1
        text = (f"stall: {worst[4]} us late at period {worst[2]} on CPU {worst[3]} "
                f"(ran {worst[5]} us, waited {worst[6]} us for a processor)")
        if last is not first:
            text += f", periods {first[2]}-{last[2]}"
        events.append((worst[0], text))
    for t, text in sorted(events):
        print(f"{t - origin:8.3f} s  {text}")
    summary = f"stream time line: {len(stalls)} stalls of the host's streaming thread over {threshold_us} us"
    if stalls:
        kinds = ", ".join(f"{what} {n}" for what, n in sorted(near.items()))
        summary += f"; within {NEAR_S} s after: {kinds or 'nothing'}; {alone} beside no action"
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
