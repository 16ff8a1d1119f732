#!/usr/bin/env bash
# N interleaved pairs of two variants of `./velmo run` on this machine, and a table of each run:
# intact or not, the glitches the loopback counted, how late the ASIO host's streaming thread woke
# at most, and the load average as the run began; then each variant's intact runs and glitches. A
# variant is the run's options as one word list ("" for the run as it comes, "--cpu-probes");
# "no-probes" among them runs it without any stall probe (HV_STALL_PROBES=off: no timer test, no
# cyclictest, no processor probe). The pairs alternate their order (AB, BA, ...), so that a machine
# that grows busier meanwhile weighs on both alike. Each run's output is kept in a folder of its own
# (printed first). "tree=PATH" among a variant's words runs that checkout's ./velmo instead of this
# one, so that the tree before a change and the tree after it are set side by side in one sitting.
#
# Beside each run a reference keeps the stream's deadlines: cyclictest, one thread on each processor
# at the driver host's dispatch priority, waking every millisecond for as long as the run lasts. Its
# columns are the worst wake of any processor and the processors that woke later than the run's
# USB buffer at least once (with how often): a run damaged while the reference missed too met a
# stall that a real chain with the same buffers would not ride out either. HV_REFERENCE=off leaves
# it out (it costs the stream what eight 1 kHz threads cost).
#
#   bench/asio/run-pairs.sh N VARIANT_A VARIANT_B       e.g. bench/asio/run-pairs.sh 5 "" --cpu-probes
#   bench/asio/run-pairs.sh 10 tree=/tmp/before ""      the tree before against this one
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage="usage: bench/asio/run-pairs.sh N VARIANT_A VARIANT_B  (a variant: ./velmo run's options, \"\" for none;
       \"no-probes\" among them: without any stall probe; \"tree=PATH\": that checkout's ./velmo)"
case "${1:-}" in -h|--help) echo "$usage"; exit 0 ;; esac
if [ $# -ne 3 ] || ! [[ "$1" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "run-pairs: takes a number of pairs from 1 to 9999 and two variants" >&2
  echo "$usage" >&2
  exit 2
fi
pairs=$1
variants=("$2" "$3")
out=$(mktemp -d /tmp/run-pairs-XXXXXX)
echo "run-pairs: each run's output in $out"

# The reference's priority: the driver host's dispatch threads' (the lowest real-time priority + 20).
reference_priority=21
reference=""
if [ "${HV_REFERENCE:-on}" != off ]; then
  if command -v cyclictest >/dev/null; then
    reference=cyclictest
  else
    echo "run-pairs: cyclictest (Debian's rt-tests) is missing: no reference beside the runs" >&2
  fi
fi

# The reference's summary of $1 (its JSON) against a USB buffer of $2 ms: "worst-us late-cpus", where
# late-cpus lists cpuN:count for each processor that woke later than the buffer (or "none").
reference_summary() {
  python3 - "$1" "$2" <<'PYTHON' 2>/dev/null || echo "? ?"
import json, sys
threads = json.load(open(sys.argv[1]))["thread"].values()
limit = int(sys.argv[2]) * 1000
worst = max(int(t["max"]) for t in threads)
late = []
for t in threads:
    within = sum(int(n) for us, n in t.get("histogram", {}).items() if int(us) <= limit)
    if int(t["cycles"]) > within:
        late.append("cpu%s:%d" % (t["cpu"], int(t["cycles"]) - within))
print(worst, ",".join(late) or "none")
PYTHON
}

declare -A intact=() glitches_sum=()
# One run of variant $1 as run number $2: its row of the table, its output kept.
run_variant() {
  local variant=$1 number=$2 word options=() env=() load status outcome glitches late log tree=$root usb_ms=""
  local previous="" watcher="" summary="- -"
  for word in $variant; do
    if [ "$word" = no-probes ]; then
      env=(HV_STALL_PROBES=off)
    elif [[ "$word" == tree=* ]]; then
      tree=${word#tree=}
    else
      options+=("$word")
      [ "$previous" = --usb-ms ] && usb_ms=$word
    fi
    previous=$word
  done
  log="$out/run-$number.txt"
  load=$(cut -d' ' -f1 /proc/loadavg)
  if [ -n "$reference" ]; then
    # The histogram reaches past the longest USB buffer, so every wake within the buffer is in it.
    cyclictest --smp --priority=$reference_priority --interval=1000 --quiet --histogram=5000 \
      --json="$out/reference-$number.json" >/dev/null 2>&1 &
    watcher=$!
  fi
  status=0
  env "${env[@]}" "$tree/velmo" run "${options[@]}" >"$log" 2>&1 || status=$?
  if [ -n "$watcher" ]; then
    kill -INT "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
    # Without --usb-ms the run keeps the device's USB buffer, which hvvelmoset reads.
    [ -n "$usb_ms" ] || usb_ms=$(sed -n 's/.*USB buffer \([0-9]\) ms.*/\1/p' "$log" | head -n 1)
    summary=$(reference_summary "$out/reference-$number.json" "${usb_ms:-3}")
  fi
  cp "$tree/build/run/stream.txt" "$out/stream-$number.txt" 2>/dev/null
  case "$status" in
    0) outcome=intact; intact[v$variant]=$(( ${intact[v$variant]:-0} + 1 )) ;;
    4) outcome=damaged ;;
    *) outcome="failed ($status)" ;;
  esac
  glitches=$(sed -n 's/^loopback: .*; \([0-9]*\) glitches, .*/\1/p' "$out/stream-$number.txt" 2>/dev/null | head -n 1)
  [ "$status" -eq 0 ] && glitches=0
  [ -n "$glitches" ] && glitches_sum[v$variant]=$(( ${glitches_sum[v$variant]:-0} + glitches ))
  late=$(sed -n 's/^host thread: woke at most \([0-9]*\) us late.*/\1/p' "$out/stream-$number.txt" 2>/dev/null)
  printf "$format" "$number" "${variant:-(as it comes)}" "$outcome" "${glitches:-?}" "${late:-?} us" "$load" \
    "${summary% *} us" "${summary#* }"
}

format='%-4s %-28s %-11s %-9s %-10s %-13s %-16s %s\n'
printf "$format" run variant outcome glitches "host late" "load (1 min)" "reference worst" "reference late past the USB buffer"
for pair in $(seq 1 "$pairs"); do
  first=$(( (pair + 1) % 2 ))
  run_variant "${variants[$first]}" $((2 * pair - 1))
  run_variant "${variants[$((1 - first))]}" $((2 * pair))
done
echo
for variant in "${variants[@]}"; do
  printf '%-28s intact %d of %d, glitches %d in all\n' "${variant:-(as it comes)}" "${intact[v$variant]:-0}" "$pairs" \
    "${glitches_sum[v$variant]:-0}"
done
