# The driver host with one looped-back Korvane Velmo and the registered ASIO driver, in a machine
# root of its own (HV_ROOT in a temporary folder), for the benchmarks that stream through asiohost.
# Sourced:
#
#   start_stream_host BIN NAME   # HV_ROOT under /tmp/NAME-*, the host's pid in $host; both go at exit
start_stream_host() {
  local bin=$1
  HV_ROOT=$(mktemp -d "/tmp/$2-XXXXXX")
  export HV_ROOT
  # Measured as on a machine set up for audio: the kernel clock's callbacks and the time-critical
  # streaming threads get real-time priorities (HV_REALTIME_THREADS=0 measures without them).
  export HV_REALTIME_THREADS=${HV_REALTIME_THREADS:-1}
  host=""
  trap stop_stream_host EXIT
  "$bin/hvhost" --driver "$bin/hvvelmousb.so" --bus usb 1 >"$HV_ROOT/hvhost.log" 2>&1 &
  host=$!
  for _ in $(seq 1 100); do
    "$bin/hvhost" ctl list 2>/dev/null | grep -q " working " && break
    kill -0 "$host" 2>/dev/null || { cat "$HV_ROOT/hvhost.log" >&2; return 1; }
    sleep 0.1
  done
  "$bin/hvhost" ctl velmo 1 loopback on 0 >/dev/null || return 1
  "$bin/hvregsvr32" /s "$bin/hvvelmoasio64.so"
}

stop_stream_host() {
  [ -n "${host:-}" ] && { kill -TERM "$host" 2>/dev/null; wait "$host" 2>/dev/null; }
  rm -rf "$HV_ROOT"
}
