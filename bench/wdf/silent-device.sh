#!/bin/sh
# What a device that never answers costs the clients that do not wait on it: another process's
# worst status request while 70 handles each park 5 control transfers, and CloseHandle's time
# with 25 transfers queued on a handle.
#   bench/wdf/silent-device.sh [BIN-DIR [TESTBIN-DIR]]   (default build/bin and build/testbin)
set -eu
bin=$(realpath "${1:-build/bin}")
testbin=$(realpath "${2:-build/testbin}")
HV_ROOT=$(mktemp -d)
export HV_ROOT
trap 'kill "$host" 2>/dev/null; wait "$host" 2>/dev/null; rm -rf "$HV_ROOT"' EXIT
"$bin/hvhost" --bus usb 1 >/dev/null 2>&1 &
host=$!
until "$bin/hvhost" ctl list 2>/dev/null | grep -q working; do sleep 0.1; done
echo | "$testbin/silent_device_probe" status 1 >/dev/null  # the device answers before the fault
"$bin/hvhost" ctl velmo 1 fault no-answer endpoint=0 count=0 >/dev/null
# The other client opens its handle first, and asks once the transfers are parked.
mkfifo "$HV_ROOT/park-input" "$HV_ROOT/status-input"
"$testbin/silent_device_probe" status 3 <"$HV_ROOT/status-input" >"$HV_ROOT/status-output" &
asker=$!
exec 4>"$HV_ROOT/status-input"
until grep -q open "$HV_ROOT/status-output" 2>/dev/null; do sleep 0.05; done
"$testbin/silent_device_probe" park 70 5 <"$HV_ROOT/park-input" >"$HV_ROOT/park-output" &
parker=$!
exec 3>"$HV_ROOT/park-input"
until grep -q parked "$HV_ROOT/park-output" 2>/dev/null; do sleep 0.05; done
sleep 0.2
echo >&4
wait "$asker"
grep worst "$HV_ROOT/status-output"
exec 3>&- 4>&-
wait "$parker"
"$testbin/silent_device_probe" close 25
