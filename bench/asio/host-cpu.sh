#!/usr/bin/env bash
# The driver host's processor time while it streams, against two 1 kHz references measured beside
# it over the same seconds (hvdeadlinesleeper): a bare thread sleeping to an absolute deadline
# every millisecond, which wakes nobody, and the fair floor, which at each tick also wakes a client
# thread on another CPU through an eventfd and moves a timer file, as any 1 kHz design serving a
# client does. Each figure is milliseconds of processor time per second of its own run: the host's
# over asiohost's whole run, each sleeper's over its own. asiohost streams the loopback pattern for
# each case in turn, each case several rounds, with the kernel clock as configured (its stand-by
# dispatch thread on by default). Exits 1 when a stream fails or a loopback comes back damaged,
# after the figures. --old-floor: a third sleeper beside them measures the floor as it once was,
# its client thread left on the ticking thread's CPU, for host/floor against both in the same run.
#
#   bench/asio/host-cpu.sh [--seconds S] [--rounds N] [--bin DIR] [--case "RATE BUFFER USBMS"]...
#                          [--old-floor]  (10 s, 3 rounds, 44.1 kHz/256 and 48 kHz/32 by default)
#
# Options it does not know (a benchmark filter given to every benchmark program) are ignored.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Beside the sources, or copied into build/bin: the tools folder is two levels up either way.
source "$here/../../tools/stream-host.sh"
bin=""
seconds=10
rounds=3
old_floor=0
cases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --case) cases+=("$2"); shift 2 ;;
    --old-floor) old_floor=1; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Milliseconds of processor time per second of wall-clock time, and a ratio of two such figures.
per_second() { awk -v ms="$1" -v wall="$2" 'BEGIN { if (wall > 0) printf "%.1f", ms * 1000 / wall; else print "n/a" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
sleeper_ms() { awk '/^cpu_ms/ { printf "%d", $2 }' "$1"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
format='%-6s %-4s %-5s %-10s %-11s %-10s %-13s %-10s'
header=(rate buf round "host ms/s" "sleeper ms/s" "floor ms/s" "host/sleeper" "host/floor")
if [ "$old_floor" = 1 ]; then
  format+=' %-14s %s'
  header+=("old floor ms/s" "host/old floor")
fi
format+='\n'
printf "$format" "${header[@]}"
status=0
declare -A host_ms_sum=() host_wall_sum=() sleeper_sum=() floor_sum=() old_floor_sum=()
# The old floor's two columns, when asked for.
old_floor_columns() {
  [ "$old_floor" = 1 ] || return 0
  local rate
  rate=$(per_second "$1" "$2")
  printf '%s\n%s\n' "$rate" "$(ratio "$3" "$rate")"
}
for round in $(seq 1 "$rounds"); do
  for case in "${cases[@]}"; do
    set -- $case
    rate=$1 buffer=$2 usb=${3:-1}
    out="$HV_ROOT/stream-$rate-$buffer-$round.txt"
    # All start together; the sleepers last the stream's seconds, measured under the same load.
    "$bin/hvdeadlinesleeper" "$seconds" >"$HV_ROOT/sleeper.txt" &
    sleeper=$!
    "$bin/hvdeadlinesleeper" "$seconds" --fair >"$HV_ROOT/floor.txt" &
    floor=$!
    old=""
    if [ "$old_floor" = 1 ]; then
      "$bin/hvdeadlinesleeper" "$seconds" --fair-one-cpu >"$HV_ROOT/old-floor.txt" &
      old=$!
    fi
    before=$(host_ticks)
    started=$(now_ms)
    "$bin/asiohost" stream --seconds "$seconds" --rate "$rate" --buffer "$buffer" --usb-ms "$usb" >"$out" 2>&1
    rc=$?
    wall_ms=$(( $(now_ms) - started ))
    host_ms=$(( ($(host_ticks) - before) * tick_ms ))
    wait "$sleeper" "$floor" $old
    sleeper_ms=$(sleeper_ms "$HV_ROOT/sleeper.txt")
    floor_ms=$(sleeper_ms "$HV_ROOT/floor.txt")
    old_ms=0
    [ -n "$old" ] && old_ms=$(sleeper_ms "$HV_ROOT/old-floor.txt")
    case $rc in
      0) ;;
      4) status=1; echo "  the loopback came back damaged:"; grep -E '^(loopback|glitches beside)' "$out" | sed "s/^/    /" ;;
      *) status=1; echo "  asiohost exit status $rc:"; sed "s/^/    /" "$out" ;;
    esac
    host_ms_sum[$case]=$(( ${host_ms_sum[$case]:-0} + host_ms ))
    host_wall_sum[$case]=$(( ${host_wall_sum[$case]:-0} + wall_ms ))
    sleeper_sum[$case]=$(( ${sleeper_sum[$case]:-0} + ${sleeper_ms:-0} ))
    floor_sum[$case]=$(( ${floor_sum[$case]:-0} + ${floor_ms:-0} ))
    old_floor_sum[$case]=$(( ${old_floor_sum[$case]:-0} + ${old_ms:-0} ))
    host_rate=$(per_second "$host_ms" "$wall_ms")
    sleeper_rate=$(per_second "${sleeper_ms:-0}" $((seconds * 1000)))
    floor_rate=$(per_second "${floor_ms:-0}" $((seconds * 1000)))
    mapfile -t old_columns < <(old_floor_columns "${old_ms:-0}" $((seconds * 1000)) "$host_rate")
    printf "$format" "$rate" "$buffer" "$round" "$host_rate" "$sleeper_rate" "$floor_rate" \
      "$(ratio "$host_rate" "$sleeper_rate")" "$(ratio "$host_rate" "$floor_rate")" "${old_columns[@]}"
  done
done
for case in "${cases[@]}"; do
  set -- $case
  host_rate=$(per_second "${host_ms_sum[$case]}" "${host_wall_sum[$case]}")
  sleeper_rate=$(per_second "${sleeper_sum[$case]}" $((seconds * rounds * 1000)))
  floor_rate=$(per_second "${floor_sum[$case]}" $((seconds * rounds * 1000)))
  mapfile -t old_columns < <(old_floor_columns "${old_floor_sum[$case]}" $((seconds * rounds * 1000)) "$host_rate")
  printf "$format" "$1" "$2" all "$host_rate" "$sleeper_rate" "$floor_rate" \
    "$(ratio "$host_rate" "$sleeper_rate")" "$(ratio "$host_rate" "$floor_rate")" "${old_columns[@]}"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
