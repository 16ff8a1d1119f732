#!/usr/bin/env bash
# Runs the driver's DPC-latency test (hvhost as shipped: the real clock, one Velmo on the USB bus;
# hvdpclatency) and cyclictest at the same time, both every 500 us, and prints both maxima. A
# measurement of this machine, not a test.
#   tools/dpclatency/compare-cyclictest.sh [seconds] [build folder]
set -euo pipefail
seconds=${1:-60}
bin=$(cd "${2:-build}/bin" && pwd)
command -v cyclictest >/dev/null || { echo "cyclictest is missing (Debian rt-tests)" >&2; exit 2; }

export HV_ROOT=$(mktemp -d)
trap 'kill $host 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$HV_ROOT"' EXIT
"$bin/hvhost" &
host=$!

cyclic=$(mktemp)
cyclictest -q -i 500 -t 1 -D "${seconds}s" > "$cyclic" &
cyclicPid=$!
"$bin/hvdpclatency" --seconds "$seconds" | tee /dev/stderr | sed -n 's/.*overall maximum \([0-9-]*\) us/\1/p' > "$cyclic.dpc"
wait $cyclicPid
cat "$cyclic" >&2

dpc=$(cat "$cyclic.dpc")
cyc=$(sed -n 's/.*Max: *\([0-9]*\).*/\1/p' "$cyclic" | head -1)
rm -f "$cyclic" "$cyclic.dpc"
echo "over ${seconds} s at 500 us: DPC latency test maximum ${dpc} us, cyclictest maximum ${cyc} us"
