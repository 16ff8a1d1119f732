#!/bin/sh
# What a device that never answers costs the clients that do not wait on it: another process's
# worst status request while 70 handles of one process each park 5 control transfers, while 20
# handles whose opens name the asking process park 5 each, and while 5 processes park 5 on each
# of 70 handles; a process's worst status request on a handle of its own beside 360 of its own
# transfers (18 from each of 20 threads on another handle); and CloseHandle's time with 25
# transfers queued on a handle. Each case runs on a host of its own.
#   bench/wdf/silent-device.sh [BIN-DIR [TESTBIN-DIR]]   (default build/bin and build/testbin)
set -eu
bin=$(realpath "${1:-build/bin}")
testbin=$(realpath "${2:-build/testbin}")
probe="$testbin/silent_device_probe"
. "$(dirname "$0")/../../tools/case-host.sh"
case_host_root

# A host whose device answers once, then never again.
start_host() {
  start_case_host "$bin"
  echo | "$probe" status 1 >/dev/null  # the device answers before the fault
  "$bin/hvhost" ctl velmo 1 fault no-answer endpoint=0 count=0 >/dev/null
}

# silent CASE PARKERS ARGUMENTS...: the other client opens its handle first, and asks once the
# PARKERS processes (`silent_device_probe ARGUMENTS`, where ASKER stands for its process id),
# started at once, have parked their transfers (or 10 s have passed: a host whose threads all
# wait on the device opens no more handles).
silent() {
  name=$1 parkers=$2
  shift 2
  start_host
  mkfifo "$HV_ROOT/park-input" "$HV_ROOT/status-input"
  "$probe" status 3 <"$HV_ROOT/status-input" >"$HV_ROOT/status-output" &
  asker=$!
  exec 4>"$HV_ROOT/status-input"
  until grep -q open "$HV_ROOT/status-output" 2>/dev/null; do sleep 0.05; done
  pids=
  for i in $(seq "$parkers"); do
    # shellcheck disable=SC2046
    "$probe" $(echo "$@" | sed "s/ASKER/$asker/") <"$HV_ROOT/park-input" >"$HV_ROOT/park-output-$i" 3>&- 4>&- &
    pids="$pids $!"
  done
  exec 3>"$HV_ROOT/park-input"
  waited=0
  until [ "$(cat "$HV_ROOT"/park-output-* | grep -c parked)" = "$parkers" ] || [ $waited = 200 ]; do
    sleep 0.05
    waited=$((waited + 1))
  done
  sleep 0.2
  echo >&4
  wait "$asker"
  echo "$name: $(grep worst "$HV_ROOT/status-output")"
  exec 3>&- 4>&-
  for pid in $pids; do wait "$pid"; done
  stop_case_host
}

silent "70 handles of one process, 5 transfers each" 1 park 70 5
silent "20 handles naming the asking process, 5 transfers each" 1 park-as ASKER 20 5
silent "5 processes, 70 handles each, 5 transfers each" 5 park 70 5
start_host
"$probe" own 20 18 3
stop_case_host
start_host
"$probe" close 25
