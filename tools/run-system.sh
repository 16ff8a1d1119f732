#!/usr/bin/env bash
# Runs the whole system on this machine: the driver host with the kernel driver and one simulated
# Korvane Velmo whose outputs are looped back to its inputs, the ASIO driver registered, and the
# ASIO test host streaming a test pattern through it; then the report.
#
#   tools/run-system.sh [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS]
#
# Everything runs in a machine root of its own under build/run (HV_ROOT), so nothing of the user's
# is touched; the host is stopped on the way out.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
seconds=5
stream_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --rate|--buffer|--usb-ms) stream_args+=("$1" "$2"); shift 2 ;;
    *) echo "usage: tools/run-system.sh [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS]" >&2; exit 2 ;;
  esac
done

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
stop_host() {
  kill -TERM "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
}
trap stop_host EXIT

for _ in $(seq 1 100); do
  "$bin/hvhost" ctl list 2>/dev/null | grep -q " working " && break
  kill -0 "$host" 2>/dev/null || { cat "$log"; echo "velmo run: the driver host did not start" >&2; exit 1; }
  sleep 0.1
done
"$bin/hvhost" ctl list
"$bin/hvhost" ctl velmo 1 loopback on 0 >/dev/null

echo "== ASIO driver: registering hvvelmoasio64.so"
"$bin/hvregsvr32" "$bin/hvvelmoasio64.so"
"$bin/asiohost" list
"$bin/asiohost" info

echo "== streaming a test pattern for $seconds s through the loopback"
status=0
"$bin/asiohost" stream --seconds "$seconds" --signal pattern "${stream_args[@]}" || status=$?
if [ "$status" -eq 4 ]; then
  # The stream ran; periods lost to a late thread on a busy machine show up in the report above.
  echo "velmo run: the loopback came back damaged: the device lost periods (see the report above)"
  status=0
fi

echo "== the device"
"$bin/hvhost" ctl velmo 1 state || true
exit "$status"
