#!/usr/bin/env bash
# The driver host's processor time while it streams, against a bare thread sleeping to an absolute
# deadline every millisecond (hvdeadlinesleeper) measured beside it over the same seconds: the
# kernel driver, the bus and the device model cost this much more than one 1 kHz timer does on
# this machine. asiohost streams the loopback pattern for each case in turn, each case several
# rounds, with the kernel clock as configured (its stand-by dispatch thread on by default).
#
#   bench/asio/host-cpu.sh [--seconds S] [--rounds N] [--bin DIR] [--case "RATE BUFFER USBMS"]...
#                                         (10 s, 3 rounds, 44.1 kHz/256 and 48 kHz/32 by default)
#
# Options it does not know (a benchmark filter given to every benchmark program) are ignored.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Beside the sources, or copied into build/bin: the tools folder is two levels up either way.
source "$here/../../tools/stream-host.sh"
bin=""
seconds=10
rounds=3
cases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --case) cases+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) shift ;;
  esac
done
if [ -z "$bin" ]; then
  if [ -x "$here/asiohost" ]; then bin="$here"; else bin="$here/../../build/bin"; fi
fi
for program in hvhost hvvelmousb.so hvregsvr32 hvvelmoasio64.so asiohost hvdeadlinesleeper; do
  [ -e "$bin/$program" ] || { echo "host-cpu: $bin/$program is not built" >&2; exit 1; }
done
[ ${#cases[@]} -eq 0 ] && cases=("44100 256 1" "48000 32 1")

start_stream_host "$bin" hvhostcpu || exit 1

host_ticks() { awk '{print $14 + $15}' /proc/"$host"/stat; }
tick_ms=$((1000 / $(getconf CLK_TCK)))

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-4s %-5s %-12s %-12s %s\n' rate buf round "host ms/s" "sleeper ms/s" ratio
status=0
declare -A host_sum=() sleeper_sum=()
for round in $(seq 1 "$rounds"); do
  for case in "${cases[@]}"; do
    set -- $case
    rate=$1 buffer=$2 usb=${3:-1}
    out="$HV_ROOT/stream-$rate-$buffer-$round.txt"
    # Both start together and last as long: the sleeper is measured under the same load.
    "$bin/hvdeadlinesleeper" "$seconds" >"$HV_ROOT/sleeper.txt" &
    sleeper=$!
    before=$(host_ticks)
    "$bin/asiohost" stream --seconds "$seconds" --rate "$rate" --buffer "$buffer" --usb-ms "$usb" >"$out" 2>&1
    rc=$?
    host_ms=$(( ($(host_ticks) - before) * tick_ms ))
    wait "$sleeper"
    sleeper_ms=$(awk '/^cpu_ms/ { printf "%d", $2 }' "$HV_ROOT/sleeper.txt")
    [ "$rc" -eq 0 ] || { status=1; echo "  asiohost exit status $rc:"; sed "s/^/    /" "$out"; }
    host_sum[$case]=$(( ${host_sum[$case]:-0} + host_ms ))
    sleeper_sum[$case]=$(( ${sleeper_sum[$case]:-0} + ${sleeper_ms:-0} ))
    printf '%-6s %-4s %-5s %-12s %-12s %s\n' "$rate" "$buffer" "$round" "$((host_ms / seconds))" \
      "$(( ${sleeper_ms:-0} / seconds ))" "$(awk -v h="$host_ms" -v s="${sleeper_ms:-0}" 'BEGIN { if (s > 0) printf "%.2f", h / s; else print "n/a" }')"
  done
done
for case in "${cases[@]}"; do
  set -- $case
  printf '%-6s %-4s %-5s %-12s %-12s %s\n' "$1" "$2" all "$(( host_sum[$case] / seconds / rounds ))" \
    "$(( sleeper_sum[$case] / seconds / rounds ))" \
    "$(awk -v h="${host_sum[$case]}" -v s="${sleeper_sum[$case]}" 'BEGIN { if (s > 0) printf "%.2f", h / s; else print "n/a" }')"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
