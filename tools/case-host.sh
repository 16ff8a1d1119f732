# A driver host with one simulated Korvane Velmo started afresh for each case of a benchmark, in a
# machine root of its own (HV_ROOT in a temporary folder, removed with the host at exit). Sourced:
#
#   case_host_root                    # makes HV_ROOT
#   start_case_host BIN [COMMAND...]  # a fresh host (run through COMMAND, prlimit say); its pid in $host
#   stop_case_host
case_host_root() {
  HV_ROOT=$(mktemp -d)
  export HV_ROOT
  host=
  trap 'kill $host 2>/dev/null; wait $host 2>/dev/null; rm -rf "$HV_ROOT"' EXIT
}

start_case_host() {
  case_bin=$1
  shift
  rm -rf "${HV_ROOT:?}"/*
  "$@" "$case_bin/hvhost" --driver "$case_bin/hvvelmousb.so" --bus usb 1 >/dev/null 2>&1 &
  host=$!
  until "$case_bin/hvhost" ctl list 2>/dev/null | grep -q working; do sleep 0.1; done
}

stop_case_host() {
  kill "$host"
  wait "$host" 2>/dev/null || true
  host=
}
