#!/usr/bin/env bash
# What clients that hold the driver host's room leave the others: `hvvelmoset show` and a 2 s
# `asiohost stream` while three processes each leave the bare header of a request of the longest
# input on 64 handles, and while one process holds the connections its four children filled with
# replies they never read before they ended (tools/unread_peers.py).
#   bench/wdf/hostile-clients.sh [BIN-DIR]   (default build/bin)
# HOLD_SECONDS (20): how long the hostile clients hold; CHILD_REQUESTS (150000): each child's
# requests on each connection. A stream with no other client comes first, for comparison.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/stream-host.sh"
bin=$(realpath "${1:-$here/../../build/bin}")
peers="$here/../../tools/unread_peers.py"
start_stream_host "$bin" hostile-clients || exit 1
# A well-behaved client's view: the settings tool's answer and a short stream.
served() {
  local started=$SECONDS
  if "$bin/hvvelmoset" show >"$HV_ROOT/show.out" 2>&1; then
    echo "  hvvelmoset show: served ($(head -n 1 "$HV_ROOT/show.out"))"
  else
    echo "  hvvelmoset show: FAILED ($(tail -n 1 "$HV_ROOT/show.out"))"
  fi
  if "$bin/asiohost" stream --seconds 2 >"$HV_ROOT/stream.out" 2>&1; then
    echo "  asiohost stream 2 s: served ($(tail -n 1 "$HV_ROOT/stream.out"))"
  else
    echo "  asiohost stream 2 s: FAILED ($(tail -n 1 "$HV_ROOT/stream.out"))"
  fi
  echo "  both took $((SECONDS - started)) s"
}
# Waits until each of the named outputs says ready.
wait_ready() {
  for out in "$@"; do
    until grep -q ready "$out" 2>/dev/null; do sleep 0.05; done
  done
}
hold=${HOLD_SECONDS:-20}

echo "no other client:"
served

echo "three processes, 64 bare headers each:"
outs=()
pids=()
for p in 1 2 3; do
  "$peers" 64 "$hold" --headers >"$HV_ROOT/headers-$p.out" 2>&1 &
  pids+=($!)
  outs+=("$HV_ROOT/headers-$p.out")
done
wait_ready "${outs[@]}"
served
wait "${pids[@]}"
cat "${outs[@]}" | grep -v ready

echo "one process holding its four children's connections, filled with unread replies:"
"$peers" 4 "$hold" --children 4 --requests "${CHILD_REQUESTS:-150000}" >"$HV_ROOT/children.out" 2>&1 &
parent=$!
wait_ready "$HV_ROOT/children.out"
served
wait "$parent"
grep -v ready "$HV_ROOT/children.out"
