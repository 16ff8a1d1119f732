#!/bin/sh
# What one process's handles and many processes' waiting transfers cost the driver host. At a limit
# of 1024 descriptors, one process opens handles until one is not served: what that open got, the
# host's processor time while the process holds them, whether `hvvelmoset show` is served. Then, on
# a device that does not answer, 300 and 1000 processes each open two handles, leave transfers
# waiting on each, pass them to one process and end: the most threads and descriptors the host had.
# Each case runs on a host of its own.
#   bench/wdf/host-shares.sh [BIN-DIR]   (default build/bin)
set -eu
bin=$(realpath "${1:-build/bin}")
peers=$(realpath "$(dirname "$0")/../../tools/hungry_peers.py")
. "$(dirname "$0")/../../tools/case-host.sh"
case_host_root
processor_ticks() { awk '{print $14 + $15}' "/proc/$host/stat"; }
# The host's threads and descriptors, the most seen until the file $1 exists.
watch_host() {
  most_threads=0 most_fds=0
  while [ ! -e "$1" ]; do
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$host/status")
    fds=$(ls "/proc/$host/fd" | wc -l)
    [ "$threads" -gt "$most_threads" ] && most_threads=$threads
    [ "$fds" -gt "$most_fds" ] && most_fds=$fds
    sleep 0.2
  done
  echo "$most_threads threads, $most_fds descriptors"
}

echo "one process opening handles until one is not served, the host at 1024 descriptors:"
start_case_host "$bin" prlimit --nofile=1024:1024
python3 "$peers" until-refused 60 >"$HV_ROOT/peer.out" 2>&1 &
peer=$!
until grep -q ready "$HV_ROOT/peer.out" 2>/dev/null; do sleep 0.1; done
echo "  $(grep -v ready "$HV_ROOT/peer.out")"
before=$(processor_ticks)
sleep 5
after=$(processor_ticks)
echo "  host processor time over the next 5 s: $(((after - before) * 1000 / $(getconf CLK_TCK) / 5)) ms a second"
started=$(date +%s)
if timeout 60 "$bin/hvvelmoset" show >"$HV_ROOT/show.out" 2>&1; then
  echo "  hvvelmoset show: served in $(($(date +%s) - started)) s"
else
  echo "  hvvelmoset show: FAILED after $(($(date +%s) - started)) s ($(tail -n 1 "$HV_ROOT/show.out"))"
fi
kill "$peer" 2>/dev/null
wait "$peer" 2>/dev/null || true
stop_case_host

for children in 300 1000; do
  echo "$children processes, each with transfers waiting on each of two handles, passed on before they end:"
  start_case_host "$bin"
  "$bin/hvvelmoset" show >/dev/null 2>&1 || true # the device answers before the fault
  "$bin/hvhost" ctl velmo 1 fault no-answer endpoint=0 count=0 >/dev/null
  before=$(awk '/^Threads:/ {print $2}' "/proc/$host/status")
  rm -f "$HV_ROOT/done"
  watch_host "$HV_ROOT/done" >"$HV_ROOT/most.out" &
  watcher=$!
  python3 "$peers" children "$children" 3 >"$HV_ROOT/peer.out" 2>&1
  touch "$HV_ROOT/done"
  wait "$watcher"
  echo "  $(grep -v ready "$HV_ROOT/peer.out")"
  echo "  host: $before threads before, at most $(cat "$HV_ROOT/most.out")"
  stop_case_host
done
