#!/usr/bin/env bash
# Runs the whole system on this machine: the driver host with the kernel driver and one simulated
# Korvane Velmo whose outputs are looped back to its inputs, the ASIO driver registered, and the
# ASIO test host streaming a test pattern through it; then the report.
#
#   tools/run-system.sh [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS]
#
# Everything runs in a machine root of its own under build/run (HV_ROOT), so nothing of the user's
# is touched; the host is stopped on the way out.
# It ends with one verdict line: what worked, what did not, the driver's error counters and state;
# the exit status is 0 only when the stream ran and the loopback came back intact.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A defaults=([--seconds]=5 [--rate]=48000 [--buffer]=256 [--usb-ms]=2)
bin=build/bin
seconds=5
stream_args=()
usage() {
  echo "usage: ./velmo run [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS]" >&2
  exit 2
}
# --check-arguments first: only check the rest (velmo does so before it builds anything).
check_only=0
if [ "${1:-}" = --check-arguments ]; then check_only=1; shift; fi
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) echo "usage: ./velmo run [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS]"; exit 0 ;;
    --seconds|--rate|--buffer|--usb-ms)
      if [ $# -lt 2 ] || [[ "$2" == --* ]]; then
        echo "velmo run: $1 needs a value, e.g. $1 ${defaults[$1]:-10}" >&2
        usage
      fi
      if [ "$1" = --seconds ]; then seconds="$2"; else stream_args+=("$1" "$2"); fi
      shift 2 ;;
    *) echo "velmo run: unknown option $1" >&2; usage ;;
  esac
done
[ $check_only -eq 1 ] && exit 0

export HV_ROOT="$PWD/build/run"
# As on a machine set up for audio: the kernel clock's callbacks and the time-critical streaming
# threads get real-time priorities where the system allows it.
export HV_REALTIME_THREADS=${HV_REALTIME_THREADS:-1}
rm -rf "$HV_ROOT"
mkdir -p "$HV_ROOT"
log="$HV_ROOT/hvhost.log"

echo "== driver host: hvvelmousb.so with one Korvane Velmo on the simulated USB bus"
"$bin/hvhost" --driver "$bin/hvvelmousb.so" --bus usb 1 --log >"$log" 2>&1 &
host=$!
# What is under way; a step that fails before the stream ends the run with it as the verdict.
step="the driver host did not bring the device up"
verdict=""
stop_host() {
  local status=$?
  kill -TERM "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  [ -n "$verdict" ] || echo "velmo run: FAILED: $step (exit status $status; the host's log: $log)"
}
trap stop_host EXIT

working=0
for _ in $(seq 1 100); do
  "$bin/hvhost" ctl list 2>/dev/null | grep -q " working " && { working=1; break; }
  kill -0 "$host" 2>/dev/null || { cat "$log"; step="the driver host did not start"; exit 1; }
  sleep 0.1
done
[ $working -eq 1 ] || exit 1
"$bin/hvhost" ctl list
step="the device did not take the loopback"
"$bin/hvhost" ctl velmo 1 loopback on 0 >/dev/null

echo "== ASIO driver: registering hvvelmoasio64.so"
step="the ASIO driver could not be registered or loaded"
"$bin/hvregsvr32" "$bin/hvvelmoasio64.so"
"$bin/asiohost" list
"$bin/asiohost" info

echo "== streaming a test pattern for $seconds s through the loopback"
report="$HV_ROOT/stream.txt"
status=0
"$bin/asiohost" stream --seconds "$seconds" --signal pattern "${stream_args[@]}" 2>&1 | tee "$report" ||
  status=${PIPESTATUS[0]}

echo "== the device"
"$bin/hvhost" ctl velmo 1 state || true

# The verdict: the stream's own exit status decides; the counters say what the driver saw.
line() { sed -n "s/^$1: //p" "$report" | head -n 1; }
loopback=$(line loopback)
driver=$(line driver)
callbacks=$(line callbacks)
step="the stream"
case "$status" in
  0) verdict="PASSED: the stream ran and the loopback came back intact" ;;
  4) verdict="FAILED: the stream ran but the loopback came back damaged (${loopback%%,*})" ;;
  *) verdict="FAILED: the stream did not run (asiohost exit status $status)" ;;
esac
echo "velmo run: $verdict; callbacks ${callbacks:-none}; driver: ${driver:-counters unknown}"
exit "$status"
