#!/usr/bin/env python3
"""Frames per feedback-paced output request, in exact rational arithmetic (Python's fractions).

A device's feedback value is a 16.16 count of frames per microframe. At the start of a stream the
driver takes it as rate x 65536 / 8000 (integer division, bits above 22 dropped). Paced exactly,
the first k microframes carry floor(k x value / 65536) frames, so request j of P packets carries
floor((j+1) P F) - floor(j P F) frames with F = value / 65536, and the fraction left after request j
is the fractional part of (j+1) P F, in 1/65536 frames.

usage: feedback_pacing_reference.py OUT_FILE REQUESTS RATE... -- PACKETS...
One line per rate and packet count:
  rate packets requests value final_fraction_16 nominal_total frames_0 ... frames_{REQUESTS-1}
nominal_total is floor(REQUESTS x P x rate / 8000), the frames of the nominal rate itself.
"""
import sys
from fractions import Fraction
from math import floor


def main():
    out_file, requests = sys.argv[1], int(sys.argv[2])
    split = sys.argv.index("--")
    rates = [int(r) for r in sys.argv[3:split]]
    packet_counts = [int(p) for p in sys.argv[split + 1:]]
    lines = []
    for rate in rates:
        value = (rate * 65536 // 8000) & 0x3FFFFF
        per_microframe = Fraction(value, 65536)
        for packets in packet_counts:
            per_request = per_microframe * packets
            frames = []
            before = 0
            for j in range(1, requests + 1):
                total = floor(per_request * j)
                frames.append(total - before)
                before = total
            run = per_request * requests
            fraction16 = (run - floor(run)) * 65536
            assert fraction16.denominator == 1
            nominal = floor(Fraction(rate, 8000) * packets * requests)
            lines.append(" ".join(str(v) for v in
                                  [rate, packets, requests, value, int(fraction16), nominal] + frames))
    with open(out_file, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
