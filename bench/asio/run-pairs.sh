#!/usr/bin/env bash
# N interleaved pairs of two variants of `./velmo run` on this machine, and a table of each run:
# intact or not, the glitches the loopback counted, how late the ASIO host's streaming thread woke
# at most, and the load average as the run began; then each variant's intact runs and glitches. A
# variant is the run's options as one word list ("" for the run as it comes, "--cpu-probes");
# "no-probes" among them runs it without any stall probe (HV_STALL_PROBES=off: no timer test, no
# cyclictest, no processor probe). The pairs alternate their order (AB, BA, ...), so that a machine
# that grows busier meanwhile weighs on both alike. Each run's output is kept in a folder of its own
# (printed first).
#
#   bench/asio/run-pairs.sh N VARIANT_A VARIANT_B       e.g. bench/asio/run-pairs.sh 5 "" --cpu-probes
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage="usage: bench/asio/run-pairs.sh N VARIANT_A VARIANT_B  (a variant: ./velmo run's options, \"\" for none;
       \"no-probes\" among them: without any stall probe)"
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

declare -A intact=() glitches_sum=()
# One run of variant $1 as run number $2: its row of the table, its output kept.
run_variant() {
  local variant=$1 number=$2 word options=() env=() load status outcome glitches late log
  for word in $variant; do
    if [ "$word" = no-probes ]; then env=(HV_STALL_PROBES=off); else options+=("$word"); fi
  done
  log="$out/run-$number.txt"
  load=$(cut -d' ' -f1 /proc/loadavg)
  status=0
  env "${env[@]}" "$root/velmo" run "${options[@]}" >"$log" 2>&1 || status=$?
  cp "$root/build/run/stream.txt" "$out/stream-$number.txt" 2>/dev/null
  case "$status" in
    0) outcome=intact; intact[v$variant]=$(( ${intact[v$variant]:-0} + 1 )) ;;
    4) outcome=damaged ;;
    *) outcome="failed ($status)" ;;
  esac
  glitches=$(sed -n 's/^loopback: .*; \([0-9]*\) glitches, .*/\1/p' "$out/stream-$number.txt" 2>/dev/null | head -n 1)
  [ "$status" -eq 0 ] && glitches=0
  [ -n "$glitches" ] && glitches_sum[v$variant]=$(( ${glitches_sum[v$variant]:-0} + glitches ))
  late=$(sed -n 's/^host thread: woke at most \([0-9]*\) us late.*/\1/p' "$out/stream-$number.txt" 2>/dev/null)
  printf "$format" "$number" "${variant:-(as it comes)}" "$outcome" "${glitches:-?}" "${late:-?} us" "$load"
}

format='%-4s %-28s %-11s %-9s %-10s %s\n'
printf "$format" run variant outcome glitches "host late" "load (1 min)"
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
