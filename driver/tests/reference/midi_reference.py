#!/usr/bin/env python3
"""Random MIDI traffic made and read back by mido (python3-mido), a MIDI parser independent of the
driver's packer and of the device model.

usage: midi_reference.py generate SEED STREAMS
         one line per stream: the byte streams of its successive calls, as hex, separated by spaces
       midi_reference.py check SEED STREAMS < DECODED
         DECODED holds one line per stream, the bytes the device decoded (hex, may be empty); each
         is parsed with mido.Parser and must give the messages the stream was made of. Prints every
         difference and exits 1 when there is one.

Real-time bytes go between messages and inside SysEx only: mido's parser drops a channel message a
real-time byte interrupts, so it can't judge that case. Calls are split between messages and
anywhere inside SysEx; the packer drops other messages the data of a call ends in.
"""
import random
import sys

import mido

REAL_TIME = ["clock", "start", "continue", "stop", "active_sensing", "reset"]


def random_message(rng):
    kind = rng.choice(["note_on", "note_off", "control_change", "program_change", "pitchwheel",
                       "aftertouch", "polytouch", "sysex", "sysex", "quarter_frame", "songpos",
                       "song_select", "tune_request", "real_time"])
    channel = rng.randrange(16)
    if kind in ("note_on", "note_off"):
        return mido.Message(kind, channel=channel, note=rng.randrange(128), velocity=rng.randrange(128))
    if kind == "control_change":
        return mido.Message(kind, channel=channel, control=rng.randrange(128), value=rng.randrange(128))
    if kind == "program_change":
        return mido.Message(kind, channel=channel, program=rng.randrange(128))
    if kind == "pitchwheel":
        return mido.Message(kind, channel=channel, pitch=rng.randint(-8192, 8191))
    if kind == "aftertouch":
        return mido.Message(kind, channel=channel, value=rng.randrange(128))
    if kind == "polytouch":
        return mido.Message(kind, channel=channel, note=rng.randrange(128), value=rng.randrange(128))
    if kind == "sysex":
        # The short ones (0 to 3 data bytes) end in every kind of closing packet.
        length = rng.randrange(4) if rng.random() < 0.5 else rng.randrange(4, 48)
        return mido.Message(kind, data=[rng.randrange(128) for _ in range(length)])
    if kind == "quarter_frame":
        return mido.Message(kind, frame_type=rng.randrange(8), frame_value=rng.randrange(16))
    if kind == "songpos":
        return mido.Message(kind, pos=rng.randrange(16384))
    if kind == "song_select":
        return mido.Message(kind, song=rng.randrange(128))
    if kind == "tune_request":
        return mido.Message(kind)
    return mido.Message(rng.choice(REAL_TIME))


def make_stream(rng):
    """The messages of one stream in the order a parser gives them, and the calls carrying them."""
    messages, data, cuts = [], [], set()
    for _ in range(rng.randint(1, 12)):
        message = random_message(rng)
        raw = message.bytes()
        if message.type != "sysex":
            messages.append(message)
            data.extend(raw)
            cuts.add(len(data))
            continue
        # Real-time messages inside the SysEx come out before it, as a parser reads them.
        start = len(data)
        for byte in raw:
            if byte != 0xF0 and rng.random() < 0.1:
                clock = mido.Message(rng.choice(REAL_TIME))
                messages.append(clock)
                data.extend(clock.bytes())
            data.append(byte)
        messages.append(message)
        cuts.update(range(start + 1, len(data) + 1))
    cuts.discard(len(data))
    chosen = sorted(rng.sample(sorted(cuts), min(len(cuts), rng.randint(0, 4))))
    calls, at = [], 0
    for cut in chosen + [len(data)]:
        calls.append(bytes(data[at:cut]))
        at = cut
    return messages, calls


def streams(seed, count):
    rng = random.Random(seed)
    out = [make_stream(rng) for _ in range(count)]
    # The reference must read its own streams back, or it is no reference.
    for index, (messages, calls) in enumerate(out):
        parsed = mido.Parser()
        parsed.feed(b"".join(calls))
        if list(parsed) != messages:
            sys.exit("stream %d: mido does not read back its own bytes" % index)
    return out


def main():
    mode, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    made = streams(seed, count)
    if mode == "generate":
        for _, calls in made:
            print(" ".join(call.hex() for call in calls))
        return
    decoded = sys.stdin.read().split("\n")
    failures = 0
    for index, (messages, calls) in enumerate(made):
        line = decoded[index].strip() if index < len(decoded) else None
        if line is None:
            print("stream %d: no decoded bytes" % index)
            failures += 1
            continue
        parser = mido.Parser()
        parser.feed(bytes.fromhex(line))
        got = list(parser)
        if got != messages:
            failures += 1
            print("stream %d, calls %s" % (index, " | ".join(call.hex(" ") for call in calls)))
            print("  sent:    %s" % [str(m) for m in messages])
            print("  decoded: %s" % [str(m) for m in got])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
