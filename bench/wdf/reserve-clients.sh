#!/usr/bin/env bash
# What many client processes, each holding about a reserve's worth of the driver host, cost it and
# leave the others: children that fill a connection, pass it to their parent and end (50, 200 and
# 1000 of them), and processes that live on holding theirs (100 and 300). Each sends ~3.8 MiB in 60
# control transfers of 64 KiB of input to a Velmo whose endpoint 0 never answers: one waits in the
# driver until it gives up (1 s), the others wait in the host behind it (tools/reserve_holders.py). For each build and case, on a host of its
# own with two Velmos (the second the silent one), it prints the host's resident memory (now and at
# its peak), its threads and descriptors once the clients hold what they sent, and whether
# `hvvelmoset show` and a 10 s `asiohost stream` on the first Velmo were served meanwhile, with the
# stream's glitches. A case takes about a minute, the 1000 children some four: the host takes in
# a connection's transfers as fast as the ones before them give up.
#   bench/wdf/reserve-clients.sh BUILD-DIR [BUILD-DIR ...]    e.g. /work/main/build build
# CASES ("ended:50 ended:200 ended:1000 alive:100 alive:300") picks the cases.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
holders="$here/../../tools/reserve_holders.py"
cases=${CASES:-ended:50 ended:200 ended:1000 alive:100 alive:300}
[ $# -ge 1 ] || { sed -n '2,13p' "$0" >&2; exit 2; }

host=""
holder=""
root=""
cleanup() {
  [ -n "$holder" ] && { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }
  [ -n "$host" ] && { kill -TERM "$host" 2>/dev/null; wait "$host" 2>/dev/null; }
  [ -n "$root" ] && rm -rf "$root"
  holder="" host="" root=""
}
trap cleanup EXIT

# A host with two Velmos under a root of its own: the first loops back and has the ASIO driver,
# the second never answers on endpoint 0.
start_host() {
  local bin=$1
  root=$(mktemp -d /tmp/reserve-clients-XXXXXX)
  export HV_ROOT=$root
  "$bin/hvhost" --driver "$bin/hvvelmousb.so" --bus usb 2 >"$root/hvhost.log" 2>&1 &
  host=$!
  for _ in $(seq 1 300); do
    [ "$("$bin/hvhost" ctl list 2>/dev/null | grep -c ' working ')" = 2 ] && break
    kill -0 "$host" 2>/dev/null || { tail -n 3 "$root/hvhost.log" >&2; return 1; }
    sleep 0.1
  done
  "$bin/hvhost" ctl velmo 1 loopback on 0 >/dev/null &&
    "$bin/hvhost" ctl velmo 2 fault no-answer endpoint=0 address=2 count=0 >/dev/null &&
    "$bin/hvregsvr32" /s "$bin/hvvelmoasio64.so"
}

status_field() { awk -v f="$1" '$1 == f { print $2 }' "/proc/$host/status"; }
mib() { echo $(( ${1:-0} / 1024 )); }

run_case() {
  local bin=$1 mode=${2%%:*} count=${2##*:}
  start_host "$bin" || { echo "| $3 | $mode $count | host did not start |"; cleanup; return; }
  local socket
  socket=$(grep -l 'vlm2417a0043' "$root"/run/if-*.iface 2>/dev/null | head -n 1)
  socket=${socket%.iface}.sock
  local before
  before=$(status_field VmRSS:)
  python3 "$holders" "$mode" "$count" 25 "$socket" >"$root/holders.out" 2>&1 &
  holder=$!
  local started=$SECONDS
  until grep -q ready "$root/holders.out" 2>/dev/null; do
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.2
  done
  local filled=$((SECONDS - started))
  sleep 2  # the host takes in what was sent
  local rss threads fds
  rss=$(status_field VmRSS:)
  threads=$(status_field Threads:)
  fds=$(ls "/proc/$host/fd" | wc -l)
  local show stream
  if timeout 60 "$bin/hvvelmoset" show >"$root/show.out" 2>&1; then
    show="served"
  else
    show="FAILED (status $?): $(tail -n 1 "$root/show.out" | cut -c1-60)"
  fi
  # asiohost ends with a failure when the stream glitched too: only a stream that never ran is refused.
  timeout 60 "$bin/asiohost" stream --seconds 10 >"$root/stream.out" 2>&1
  if grep -qE 'init failed|no callbacks|could not|Device not connected' "$root/stream.out"; then
    stream="FAILED: $(grep -E 'init failed|no callbacks|could not|Device not connected' "$root/stream.out" | head -n 1 | cut -c1-60)"
  elif ! grep -q '^driver:' "$root/stream.out"; then
    stream="FAILED (no summary): $(tail -n 1 "$root/stream.out" | cut -c1-60)"
  else
    stream="served, $(grep -c '^glitch at' "$root/stream.out") glitches listed; $(grep -o 'underruns [0-9]*' "$root/stream.out" | head -n 1)"
  fi
  local peak
  peak=$(status_field VmHWM:)
  wait "$holder" 2>/dev/null
  holder=""
  local ended
  ended=$(grep -v ready "$root/holders.out" | tail -n 1)
  printf '| %s | %s %s | %s s | %s -> %s MiB (peak %s) | %s | %s | %s | %s | %s |\n' "$3" "$mode" "$count" \
    "$filled" "$(mib "$before")" "$(mib "$rss")" "$(mib "$peak")" "$threads" "$fds" "$show" "$stream" "$ended"
  cleanup
}

echo "| build | clients | fill took | host resident | threads | descriptors | hvvelmoset show | asiohost stream 10 s | clients |"
echo "|---|---|---|---|---|---|---|---|---|"
for kase in $cases; do
  for build in "$@"; do
    run_case "$(realpath "$build")/bin" "$kase" "$(basename "$(dirname "$(realpath "$build")")")/$(basename "$build")"
  done
done
