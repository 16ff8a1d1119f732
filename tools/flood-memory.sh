#!/usr/bin/env bash
# The driver host's memory across a flood of fuzzed requests: starts hvhost (one simulated Velmo) in
# a machine root of its own, lets several processes of wdf_request_flood send fuzzed requests
# (lengths up to 16 MiB) for a while, and prints the host's resident memory, threads and
# descriptors before, during and after the flood.
#
#   tools/flood-memory.sh [build folder]      (default: build)
#
# Environment: FLOOD_PROCESSES (4), FLOOD_SECONDS (60), FLOOD_THREADS per process (1),
# FLOOD_MAX_LENGTH in bytes (16777216), AFTER_SECONDS to wait once the flood is over (30).
set -euo pipefail

build=$(realpath "${1:-build}")
processes=${FLOOD_PROCESSES:-4}
seconds=${FLOOD_SECONDS:-60}
threads=${FLOOD_THREADS:-1}
max_length=${FLOOD_MAX_LENGTH:-16777216}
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
threads_of() { awk '/^Threads:/ { print $2 }' "/proc/$host/status"; }
fds_of() { ls "/proc/$host/fd" | wc -l; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k * 1024 / 1e6 }'; }
report() { printf '%-26s rss %10s  threads %4s  descriptors %4s\n' "$1" "$(mib "$2")" "$(threads_of)" "$(fds_of)"; }

"$build/bin/hvhost" --bus usb 1 >"$HV_ROOT/host.log" 2>&1 &
host=$!
for _ in $(seq 1 200); do
  compgen -G "$HV_ROOT/run/*.iface" >/dev/null && break
  sleep 0.1
done
compgen -G "$HV_ROOT/run/*.iface" >/dev/null || { echo "flood-memory: the host published no interface" >&2; cat "$HV_ROOT/host.log" >&2; exit 1; }
sleep 2  # the device's start settles
before=$(rss_kib)
report "before" "$before"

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
