#!/usr/bin/env bash
# The driver host's memory across a flood of fuzzed requests: starts hvhost (one simulated Velmo) in
# a machine root of its own, lets several processes of wdf_request_flood send fuzzed requests
# (lengths up to 1 MiB, the longest a request may have) for a while, and prints the host's resident
# memory, threads and descriptors before, during and after the flood.
#
#   tools/flood-memory.sh [build folder]      (default: build)
#
# Environment: FLOOD_PROCESSES (4), FLOOD_SECONDS (60), FLOOD_THREADS per process (1),
# FLOOD_MAX_LENGTH in bytes (1048576), AFTER_SECONDS to wait once the flood is over (30).
# FLOOD_BURST=N: instead, the device stops answering on endpoint 0 and FLOOD_HANDLES handles (1) of
# each of FLOOD_PROCESSES processes (1 here) send N overlapped control transfers with
# FLOOD_MAX_LENGTH bytes of input each at once, the first held by the device and the others behind
# it, for FLOOD_SECONDS; the host's peak memory (VmHWM) follows, and what it keeps AFTER_SECONDS
# after the handles closed.
# FLOOD_DRIVER=test: the bursts go to the framework's test driver on the test bus instead, whose
# requests of that code stay parked until cancelled (the Velmo's control transfer gives up after a
# while, so its bursts churn).
# FLOOD_UNREAD=N: instead, N connections of one process send small requests for FLOOD_SECONDS and
# never read a reply (tools/unread_peers.py); the host's peak memory follows, and what it keeps
# AFTER_SECONDS after they closed. With FLOOD_QUEUED=Q too, the device stops answering on endpoint 0
# and each connection sends FLOOD_PARKED (40) control transfers and Q requests of no bytes behind them
# at once, holds them FLOOD_SECONDS, and closes.
set -euo pipefail

build=$(realpath "${1:-build}")
processes=${FLOOD_PROCESSES:-4}
seconds=${FLOOD_SECONDS:-60}
threads=${FLOOD_THREADS:-1}
max_length=${FLOOD_MAX_LENGTH:-1048576}
burst=${FLOOD_BURST:-0}
handles=${FLOOD_HANDLES:-1}
unread=${FLOOD_UNREAD:-0}
queued=${FLOOD_QUEUED:-0}
parked=${FLOOD_PARKED:-40}
driver=${FLOOD_DRIVER:-velmo}
after=${AFTER_SECONDS:-30}

for program in "$build/bin/hvhost" "$build/testbin/wdf_request_flood"; do
  [ -x "$program" ] || { echo "flood-memory: $program is missing (./velmo build default hvhost hvvelmousb wdf_request_flood)" >&2; exit 2; }
done

HV_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/hv-flood.XXXXXX")
export HV_ROOT
host=""
flooders=()
cleanup() {
  for pid in "${flooders[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$host" ]; then
    kill -TERM "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
  fi
  rm -rf "$HV_ROOT"
}
trap cleanup EXIT

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$host/status"; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$host/status"; }
threads_of() { awk '/^Threads:/ { print $2 }' "/proc/$host/status"; }
fds_of() { ls "/proc/$host/fd" | wc -l; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k * 1024 / 1e6 }'; }
report() { printf '%-26s rss %10s  threads %4s  descriptors %4s\n' "$1" "$(mib "$2")" "$(threads_of)" "$(fds_of)"; }

if [ "$driver" = test ]; then
  "$build/bin/hvhost" --driver "$build/bin/hvtestdrv.so" --bus test 1 >"$HV_ROOT/host.log" 2>&1 &
else
  "$build/bin/hvhost" --bus usb 1 >"$HV_ROOT/host.log" 2>&1 &
fi
host=$!
for _ in $(seq 1 200); do
  compgen -G "$HV_ROOT/run/*.iface" >/dev/null && break
  sleep 0.1
done
compgen -G "$HV_ROOT/run/*.iface" >/dev/null || { echo "flood-memory: the host published no interface" >&2; cat "$HV_ROOT/host.log" >&2; exit 1; }
sleep 2  # the device's start settles
before=$(rss_kib)
report "before" "$before"

if [ "$burst" -gt 0 ]; then
  # A vendor control transfer out of the device with no data: header fields little-endian.
  code=0x80892014
  header=00020000000000000001000000000000
  if [ "$driver" = test ]; then
    code=0x81232008  # the test driver's request that pends until cancelled
    header=""
  else
    "$build/bin/hvhost" ctl velmo 1 fault no-answer endpoint=0 count=0 >/dev/null
  fi
  report "peak before the burst" "$(peak_kib)"
  for i in $(seq 1 "${FLOOD_PROCESSES:-1}"); do
    "$build/testbin/wdf_request_flood" --burst "$burst" --threads "$handles" --code "$code" \
      --header "$header" --max-length "$max_length" --seconds "$seconds" &
    flooders+=($!)
  done
  for pid in "${flooders[@]}"; do wait "$pid" || echo "flood-memory: a burst process failed" >&2; done
  flooders=()
  report "peak over the burst" "$(peak_kib)"
  [ "$driver" = test ] || "$build/bin/hvhost" ctl velmo 1 fault clear >/dev/null
  sleep "$after"
  report "${after} s after the burst" "$(rss_kib)"
  exit 0
fi

if [ "$unread" -gt 0 ]; then
  report "peak before" "$(peak_kib)"
  if [ "$queued" -gt 0 ]; then
    "$build/bin/hvhost" ctl velmo 1 fault no-answer endpoint=0 count=0 >/dev/null
    "$(dirname "$0")/unread_peers.py" "$unread" "$seconds" --park "$parked" --queue "$queued"
    "$build/bin/hvhost" ctl velmo 1 fault clear >/dev/null
  else
    "$(dirname "$0")/unread_peers.py" "$unread" "$seconds"
  fi
  report "peak with unread replies" "$(peak_kib)"
  sleep "$after"
  report "${after} s after they closed" "$(rss_kib)"
  exit 0
fi

for i in $(seq 1 "$processes"); do
  "$build/testbin/wdf_request_flood" --threads "$threads" --seconds "$seconds" --max-length "$max_length" \
    --seed "$i" >"$HV_ROOT/flood-$i.out" 2>&1 &
  flooders+=($!)
done
peak=0
for _ in $(seq 1 "$seconds"); do
  sleep 1
  now=$(rss_kib)
  [ "$now" -gt "$peak" ] && peak=$now
done
for pid in "${flooders[@]}"; do wait "$pid" || echo "flood-memory: a flood process failed" >&2; done
flooders=()
end=$(rss_kib)
[ "$end" -gt "$peak" ] && peak=$end
report "peak during the flood" "$peak"
report "as the flood ends" "$end"
sleep "$after"
report "${after} s after the flood" "$(rss_kib)"
cat "$HV_ROOT"/flood-*.out
"$build/bin/hvhost" ctl pool | head -n 20 || true
