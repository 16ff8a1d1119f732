#!/usr/bin/env python3
"""Writes a multichannel 24-bit test signal in the device's two 24-bit wire forms, converted by
Python's audioop (an implementation independent of the driver's), and the sample values.

usage: pcm24_reference.py OUT_DIR CHANNELS FRAMES SEED
  OUT_DIR/packed.s24    interleaved little-endian 24-bit samples (the packed form)
  OUT_DIR/slots.s32     the same in 32-bit slots, sample in the upper three bytes (audioop.lin2lin 3 -> 4)
  OUT_DIR/samples.i32   every sample as a little-endian signed 32-bit value, interleaved
"""
import os
import random
import struct
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop


def main():
    out_dir, channels, frames, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    edges = [0x7FFFFF, -0x800000, 0, -1, 1, 0x800000 - 256, -0x7FFF01, 0x00FF00, -0x0100]
    values = edges + [rng.randint(-0x800000, 0x7FFFFF) for _ in range(channels * frames - len(edges))]
    packed = b"".join(v.to_bytes(3, "little", signed=True) for v in values)
    slots = audioop.lin2lin(packed, 3, 4)
    # The two forms must agree both ways, or the reference itself is wrong.
    if audioop.lin2lin(slots, 4, 3) != packed:
        sys.exit("audioop round trip failed")
    with open(os.path.join(out_dir, "packed.s24"), "wb") as f:
        f.write(packed)
    with open(os.path.join(out_dir, "slots.s32"), "wb") as f:
        f.write(slots)
    with open(os.path.join(out_dir, "samples.i32"), "wb") as f:
        f.write(struct.pack("<%di" % len(values), *values))


if __name__ == "__main__":
    main()
