#!/usr/bin/env bash
# The whole chain streaming on the real clock, as a user runs it: the driver host with the kernel
# driver and a looped-back Korvane Velmo, the registered ASIO driver, and asiohost playing the
# loopback pattern at 48 kHz and 96 kHz with the smallest process buffer of each rate and a 1 ms
# USB buffer (the cases can be given). For each rate and buffer it reports the callbacks against
# the expected count, the periods lost, the wrong loopback samples (the glitches) and the longest
# of them, how far behind its schedule the latest callback came, the longest wake-up lateness of
# the platform meanwhile (the driver's own DPC-latency test, and cyclictest when rt-tests is
# installed; with --cpu-probes also the most a processor woke late, from a probe on each, whose
# real-time threads cost the stream what it measures), the CPU the driver host used per second of
# audio and the ASIO thread per period, and the round trip beside the latencies the driver reports.
#
#   bench/asio/asiohost-stream.sh [--seconds S] [--bin DIR] [--case "RATE BUFFER USBMS"]...
#                                 [--cpu-probes]           (60 s per case by default)
#
# Everything runs in a machine root of its own (HV_ROOT in a temporary folder). Options it does not
# know (a benchmark filter given to every benchmark program) are ignored.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Beside the sources, or copied into build/bin: the tools folder is two levels up either way.
source "$here/../../tools/stall-probes.sh"
source "$here/../../tools/stream-host.sh"
bin=""
seconds=60
cases=()
cpu_probes=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --case) cases+=("$2"); shift 2 ;;
    --cpu-probes) cpu_probes=--cpu-probes; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) shift ;;
  esac
done
# Installed beside the benchmark programs, the built programs are next to it; else the default build.
if [ -z "$bin" ]; then
  if [ -x "$here/asiohost" ]; then bin="$here"; else bin="$here/../../build/bin"; fi
fi
settings="$bin/../testbin/asio_e2e_settings"  # a test-only program, apart from bin/
for program in hvhost hvvelmousb.so hvregsvr32 hvvelmoasio64.so asiohost; do
  [ -e "$bin/$program" ] || { echo "asiohost-stream: $bin/$program is not built" >&2; exit 1; }
done

start_stream_host "$bin" hvasiobench || exit 1

# The run time of the streaming threads of process $1 in nanoseconds, summed over every thread
# named "ASIO" it has had (a reset starts a new one): sampled until the process ends.
asio_thread_ns() {
  local pid=$1 task tid name ns
  declare -A seen=()
  while kill -0 "$pid" 2>/dev/null; do
    for task in /proc/"$pid"/task/*; do
      # A thread may end between the listing and the read: its files are gone (the redirection's
      # complaint goes to the stream given before it, so that one is /dev/null).
      read -r name 2>/dev/null <"$task/comm" || continue
      [ "$name" = ASIO ] || continue
      tid=${task##*/}
      read -r ns _ 2>/dev/null <"$task/schedstat" && seen[$tid]=$ns
    done
    sleep 0.05
  done
  local total=0
  for tid in "${!seen[@]}"; do total=$((total + seen[$tid])); done
  echo "$total"
}

# The kernel driver's state and counters, read every half second while process $1 runs and kept
# from the last reading taken while it streamed (state 1 or 2) into file $2: asiohost puts the rate
# and buffer back as it ends, and that change clears the counters.
driver_status_while_streaming() {
  local pid=$1 file=$2 line
  : >"$file"
  [ -x "$settings" ] || return 0
  while kill -0 "$pid" 2>/dev/null; do
    line=$("$settings" status 2>&1 | head -n 1)
    case "$line" in "state 1,"*|"state 2,"*) echo "$line" >"$file" ;; esac
    sleep 0.5
  done
}

# CPU time (user + system, in clock ticks) the driver host has used so far.
host_ticks() { awk '{print $14 + $15}' /proc/"$host"/stat; }

[ ${#cases[@]} -eq 0 ] && cases=("48000 32 1" "96000 64 1")
printf '%-6s %-4s %-3s %-13s %-5s %-9s %-8s %-9s %-12s %-11s %-10s %-9s %-16s %-9s %s\n' rate buf usb \
  "callbacks" lost underruns glitches "longest" "behind" "stall dpc/cyc" "host cpu/s" "cpu/period" \
  "round trip" reported loopback
[ -n "$cpu_probes" ] &&
  echo "(stall dpc/cyc/cpus: the driver's timer test, cyclictest and the latest processor probe; none: no probe over 500 us)"
status=0
for case in "${cases[@]}"; do
  set -- $case
  rate=$1 buffer=$2 usb=${3:-1}
  out="$HV_ROOT/stream-$rate-$buffer.txt"
  # The platform's own wake-up lateness over the whole stream, to match a glitch to a stall.
  start_stall_probes "$bin" until-stopped "$out" $cpu_probes
  "$bin/asiohost" stream --seconds "$seconds" --rate "$rate" --buffer "$buffer" --usb-ms "$usb" >"$out" 2>&1 &
  pid=$!
  ticks_before=$(host_ticks)
  driver_status_while_streaming "$pid" "$out.driver" &
  sampler=$!
  ns=$(asio_thread_ns "$pid")
  wait "$pid"
  rc=$?
  read_stall_probes
  wait "$sampler"
  # hvhost's CPU time per second of audio: the kernel driver, the bus and the device model.
  host_ms=$(( ($(host_ticks) - ticks_before) * 1000 / $(getconf CLK_TCK) / seconds ))
  callbacks=$(sed -n 's/^callbacks: \([0-9]*\).*/\1/p' "$out")
  expected=$(sed -n 's/^callbacks: .*expected about \([0-9]*\).*/\1/p' "$out")
  lost="?"
  [ -n "$callbacks" ] && [ -n "$expected" ] && lost=$((expected > callbacks ? expected - callbacks : 0))
  # Runs of wrong loopback samples, and the longest of them in samples.
  glitches=$(sed -n 's/.*; \([0-9]*\) glitches.*/\1/p' "$out" | head -1)
  longest=$(sed -n 's/.*longest glitch \([0-9]*\) samples.*/\1/p' "$out" | head -1)
  underruns=$(sed -n 's/^underruns: \(.*\)/\1/p' "$out")
  late=$(sed -n 's/.*worst lateness \([0-9]*\) us.*/\1/p' "$out")
  trip=$(sed -n 's/.*round trip \([0-9]*\) samples (\([0-9.]*\) ms).*/\1 (\2 ms)/p' "$out")
  reported=$(sed -n 's/.*reported latencies \([0-9]*\) samples.*/\1/p' "$out")
  loop=$(sed -n 's/^loopback: \([^,]*\).*/\1/p' "$out")
  stalls="${stall_dpc:-?}/${stall_cyc:-n/a}"
  # The most any processor's probe woke late, over every tick it wrote.
  [ -n "$cpu_probes" ] && stalls="$stalls/$(stall_probes_worst "$out.cpus")"
  per=n/a
  [ -n "$callbacks" ] && [ "$callbacks" -gt 0 ] && per="$((ns / callbacks / 1000)) us"
  printf '%-6s %-4s %-3s %-13s %-5s %-9s %-8s %-9s %-12s %-11s %-10s %-9s %-16s %-9s %s\n' "$rate" "$buffer" "$usb" \
    "${callbacks:-?}/${expected:-?}" "$lost" "${underruns:-?}" "${glitches:-0}" "${longest:-n/a}" "${late:-?} us" \
    "$stalls us" "$host_ms ms" "$per" "${trip:-none}" "${reported:-?}" "${loop:-?}"
  # The kernel driver's own counters over the stream (cleared by the settings at its start).
  [ -x "$settings" ] && echo "  driver: $(grep . "$out.driver" 2>/dev/null || echo "no reading while it streamed")"
  [ "$rc" -eq 0 ] || { status=1; echo "  asiohost exit status $rc:"; sed "s/^/    /" "$out"; }
done
exit "$status"
