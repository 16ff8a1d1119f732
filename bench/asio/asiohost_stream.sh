#!/usr/bin/env bash
# The whole chain streaming on the real clock, as a user runs it: the driver host with the kernel
# driver and a looped-back Korvane Velmo, the registered ASIO driver, and asiohost playing the
# loopback pattern at 48 kHz and 96 kHz with the smallest process buffer of each rate and a 1 ms
# USB buffer. For each rate it reports the device's underruns, the CPU time the driver's
# streaming thread ("ASIO") spent per period, the worst callback lateness, and the round trip
# measured on the loopback beside the sum of the latencies the driver reports.
#
#   bench/asio/asiohost_stream.sh [--seconds S] [--bin DIR]     (60 s per rate by default)
#
# Everything runs in a machine root of its own (HV_ROOT in a temporary folder). Options it does not
# know (a benchmark filter given to every benchmark program) are ignored.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=""
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    *) shift ;;
  esac
done
# Installed beside the benchmark programs, the built programs are next to it; else the default build.
if [ -z "$bin" ]; then
  if [ -x "$here/asiohost" ]; then bin="$here"; else bin="$here/../../build/bin"; fi
fi
for program in hvhost hvvelmousb.so hvregsvr32 hvvelmoasio64.so asiohost; do
  [ -e "$bin/$program" ] || { echo "asiohost_stream: $bin/$program is not built" >&2; exit 1; }
done

HV_ROOT=$(mktemp -d /tmp/hvasiobench-XXXXXX)
export HV_ROOT
# Measured as on a machine set up for audio: the kernel clock's callbacks and the time-critical
# streaming threads get real-time priorities (HV_REALTIME_THREADS=0 measures without them).
export HV_REALTIME_THREADS=${HV_REALTIME_THREADS:-1}
host=""
cleanup() {
  [ -n "$host" ] && { kill -TERM "$host" 2>/dev/null; wait "$host" 2>/dev/null; }
  rm -rf "$HV_ROOT"
}
trap cleanup EXIT

"$bin/hvhost" --driver "$bin/hvvelmousb.so" --bus usb 1 >"$HV_ROOT/hvhost.log" 2>&1 &
host=$!
for _ in $(seq 1 100); do
  "$bin/hvhost" ctl list 2>/dev/null | grep -q " working " && break
  kill -0 "$host" 2>/dev/null || { cat "$HV_ROOT/hvhost.log" >&2; exit 1; }
  sleep 0.1
done
"$bin/hvhost" ctl velmo 1 loopback on 0 >/dev/null || exit 1
"$bin/hvregsvr32" /s "$bin/hvvelmoasio64.so" || exit 1

# The run time of the streaming threads of process $1 in nanoseconds, summed over every thread
# named "ASIO" it has had (a reset starts a new one): sampled until the process ends.
asio_thread_ns() {
  local pid=$1 task tid name ns
  declare -A seen=()
  while kill -0 "$pid" 2>/dev/null; do
    for task in /proc/"$pid"/task/*; do
      read -r name <"$task/comm" 2>/dev/null || continue
      [ "$name" = ASIO ] || continue
      tid=${task##*/}
      read -r ns _ <"$task/schedstat" 2>/dev/null && seen[$tid]=$ns
    done
    sleep 0.05
  done
  local total=0
  for tid in "${!seen[@]}"; do total=$((total + seen[$tid])); done
  echo "$total"
}

# CPU time (user + system, in clock ticks) the driver host has used so far.
host_ticks() { awk '{print $14 + $15}' /proc/"$host"/stat; }

printf '%-6s %-7s %-10s %-9s %-10s %-11s %-14s %-16s %-12s %s\n' rate buffer callbacks underruns \
  "cpu/period" "host cpu/s" "worst late" "round trip" "reported" loopback
status=0
for case in "48000 32" "96000 64"; do
  set -- $case
  rate=$1 buffer=$2
  out="$HV_ROOT/stream-$rate.txt"
  "$bin/asiohost" stream --seconds "$seconds" --rate "$rate" --buffer "$buffer" --usb-ms 1 >"$out" 2>&1 &
  pid=$!
  ticks_before=$(host_ticks)
  ns=$(asio_thread_ns "$pid")
  wait "$pid"
  rc=$?
  # hvhost's CPU time per second of audio: the kernel driver, the bus and the device model.
  host_ms=$(( ($(host_ticks) - ticks_before) * 1000 / $(getconf CLK_TCK) / seconds ))
  callbacks=$(sed -n 's/^callbacks: \([0-9]*\).*/\1/p' "$out")
  underruns=$(sed -n 's/^underruns: \(.*\)/\1/p' "$out")
  late=$(sed -n 's/.*worst lateness \([0-9]*\) us.*/\1/p' "$out")
  trip=$(sed -n 's/.*round trip \([0-9]*\) samples (\([0-9.]*\) ms).*/\1 (\2 ms)/p' "$out")
  reported=$(sed -n 's/.*reported latencies \([0-9]*\) samples.*/\1/p' "$out")
  loop=$(sed -n 's/^loopback: \([^,]*\).*/\1/p' "$out")
  per=n/a
  [ -n "$callbacks" ] && [ "$callbacks" -gt 0 ] && per="$((ns / callbacks / 1000)) us"
  printf '%-6s %-7s %-10s %-9s %-10s %-11s %-14s %-16s %-12s %s\n' "$rate" "$buffer" "${callbacks:-?}" \
    "${underruns:-?}" "$per" "$host_ms ms" "${late:-?} us" "${trip:-none}" "${reported:-?}" "${loop:-?}"
  # The kernel driver's own counters (cleared by the rate change at the start of the run).
  [ -x "$bin/asio_e2e_settings" ] && echo "  driver: $("$bin/asio_e2e_settings" status 2>&1)"
  [ "$rc" -eq 0 ] || { status=1; echo "  asiohost exit status $rc:"; sed "s/^/    /" "$out"; }
done
exit "$status"
