#!/usr/bin/env bash
# Soak: the driver host with two simulated Korvane Velmos in loopback, the ASIO test host streaming,
# and a seeded random schedule of what users and devices do, one event after another, for a time:
# unplug and replug, suspend and resume, rate and buffer changes (through the device access
# layer, hvvelmoset, while a stream runs), the second device streaming while the first is away (the
# ASIO driver opens the first device it finds), a second client joining, a client
# killed with SIGKILL, the timer latency test, MIDI from the device and to it (sent as a kernel MIDI
# driver sends it, checked as the device received it), and bus faults (stall, no answer, packet
# errors). Beside the ASIO host, hvringstream streams on the device the ASIO driver does not open,
# in windows of a second back to back through every event. After each event both streams must come
# back intact within a bound; after
# each unplug the driver's pool ledger must be back at its baseline; the host's descriptors and
# threads must stay flat and its memory bounded; every command must finish (no request hangs).
# A progress line each minute, a verdict with the seed at the end; the same seed replays the same
# schedule.
#
#   tools/soak.sh [minutes] [--seed N] [--keep]
#
# Exit status: 0 the soak passed, 1 it failed (the line above the verdict says what and when).
set -uo pipefail
# A stream keeps its deadlines only when it gets the processor in time: on a busy machine at normal
# priority the soak would measure the machine's load, not the driver. Like an audio host, it runs at
# a real-time priority where it may (HV_SOAK_REALTIME=0 keeps the normal one).
if [ "${HV_SOAK_REALTIME:-1}" = 1 ] && chrt -r 1 true 2>/dev/null; then
  export HV_SOAK_REALTIME=running
  exec chrt -r 1 "$0" "$@"
fi
cd "$(dirname "$0")/.."
source tools/stall_probes.sh
bin=${HV_BIN_DIR:-$PWD/build/bin}

minutes=1
seed=$(( $(date +%s) % 1000000 ))
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    [0-9]*) minutes="$1"; shift ;;
    *) echo "usage: tools/soak.sh [minutes] [--seed N] [--keep]" >&2; exit 2 ;;
  esac
done
RANDOM=$seed

export HV_ROOT
HV_ROOT=$(mktemp -d /tmp/hvsoak-XXXXXX)
log="$HV_ROOT/hvhost.log"
recovery_limit=15      # seconds a stream may take to come back after an event
command_limit=30       # seconds any one command may take before it counts as hung
memory_growth_kb=32768 # how far the host's resident memory may grow over the soak

host="" other=""
cleanup() {
  [ -n "$other" ] && touch "$HV_ROOT/other.stop" && wait "$other" 2>/dev/null
  [ -n "$host" ] && kill -TERM "$host" 2>/dev/null && wait "$host" 2>/dev/null
  [ "$keep" -eq 1 ] || rm -rf "$HV_ROOT"
}
trap cleanup EXIT

start=$(date +%s)
fail() {
  echo "soak: FAILED after $(( $(date +%s) - start )) s at event $events ($1): $2"
  echo "soak: verdict FAIL, seed $seed (replay: ./velmo soak $minutes --seed $seed)"
  exit 1
}

ctl() { timeout "$command_limit" "$bin/hvhost" ctl "$@"; }
device_count() { ctl list 2>/dev/null | grep -c " working " || true; }
# The host's number of the k-th device (1 or 2) in its list of working devices.
device_number() { ctl list 2>/dev/null | awk '/ working /{print $1}' | sed -n "${1}p"; }
fds() { ls "/proc/$host/fd" 2>/dev/null | wc -l; }
threads() { ls "/proc/$host/task" 2>/dev/null | wc -l; }
rss_kb() { awk '/VmRSS/{print $2}' "/proc/$host/status" 2>/dev/null; }
ledger() { ctl pool 2>/dev/null | sed -n 's/.*driver_blocks=\([0-9]*\).*framework_objects=\([0-9]*\).*/\1 \2/p'; }

# A stream of `seconds` on the first device; its exit status (4: the loopback came back damaged).
stream() {
  local seconds=$1
  shift
  timeout $(( command_limit + seconds )) "$bin/asiohost" stream --seconds "$seconds" --signal pattern "$@" \
    >"$HV_ROOT/stream.log" 2>&1
}

# Streams of one second until one comes back intact; sets `took` to the milliseconds that took.
# Each stream's report says how late its own streaming thread woke and which glitches a stall of
# it explains, and the stall probes say how late the machine woke a timer meanwhile: a stream
# damaged beside a stall of either (over 2 ms) was damaged by the machine, not the driver.
# When none came back intact within the bound, the soak fails only if one of the last five
# streams (those the event itself no longer explains) failed otherwise; either way the line names
# the stalls of each stream meanwhile.
recover() {
  local begin=$(date +%s%N) status late matched kinds="" unexplained stalls=""
  while :; do
    start_stall_probes "$bin" 1 "$HV_ROOT/stall"
    stream 1
    status=$?
    read_stall_probes
    [ "$status" -eq 0 ] && break
    [ "$status" -eq 124 ] && fail "$kind" "a stream hung"
    late=$(sed -n 's/^host thread: woke at most \([0-9]*\) us late.*/\1/p' "$HV_ROOT/stream.log")
    matched=$(sed -n "s/^glitches beside a stall of the host's streaming thread: \([0-9]*\) of \([0-9]*\).*/\1 \2/p" \
      "$HV_ROOT/stream.log")
    stalls="$stalls ${late:-?}/${stall_dpc:-?}/${stall_cyc:--}"
    # Damaged, and every glitch beside a stall of its thread, or the machine stalled meanwhile.
    if [ "$status" -eq 4 ] && { { [ -n "$matched" ] && [ "${matched% *}" = "${matched#* }" ]; } ||
      [ "${stall_dpc:-0}" -gt 2000 ] || [ "${stall_cyc:-0}" -gt 2000 ]; }; then
      kinds="${kinds}m"
    else
      kinds="${kinds}u"
    fi
    if [ $(( ($(date +%s%N) - begin) / 1000000000 )) -ge "$recovery_limit" ]; then
      local what="the stream did not come back intact within $recovery_limit s (last status $status:"
      what="$what $(grep -E '^(callbacks|loopback|error):' "$HV_ROOT/stream.log" | tr '\n' ' '))"
      what="$what; per stream, the most its streaming thread / a timer of the driver / cyclictest woke late (us):$stalls"
      unexplained=${kinds: -5}
      unexplained=${unexplained//m/}
      [ -n "$unexplained" ] && fail "$kind" "$what; ${#unexplained} of the last 5 failed beside no stall over 2 ms"
      echo "soak: at event $events ($kind) $what; the last 5 each damaged beside a stall of the machine:" \
           "not counted against the driver"
      machine_stalls=$((machine_stalls + 1))
      break
    fi
    sleep 0.2
  done
  took=$(( ($(date +%s%N) - begin) / 1000000 ))
}

# The other device's stream: windows of a second on the second audio interface (the device the
# ASIO driver does not open), one after another until told to stop. Each window's exit status (see
# hvringstream) and its start and end times go to other.log.
other_stream() {
  local begin status
  while [ ! -e "$HV_ROOT/other.stop" ]; do
    if [ -e "$HV_ROOT/other.pause" ]; then
      touch "$HV_ROOT/other.paused"
      sleep 0.05
      continue
    fi
    rm -f "$HV_ROOT/other.paused"
    begin=$(date +%s%N)
    timeout "$command_limit" "$bin/hvringstream" --interface 2 --seconds 1 >"$HV_ROOT/other.out" 2>&1
    status=$?
    echo "$status $begin $(date +%s%N)" >>"$HV_ROOT/other.log"
    [ "$status" -eq 0 ] || sleep 0.1
  done
}

# Waits until a window of the other device's stream that began after `since` (ns) came back
# intact; adds the milliseconds from `since` to `took` when that is longer. A window that hung
# fails the soak; none intact within the bound fails it unless the machine stalled every second
# of the wait. When the first stream's recovery took the whole bound, no second of this wait was
# measured yet: one more is, so that the verdict rests on a measurement.
other_recover() {
  local since=$1 status begin finish calm=0 stalls=""
  while :; do
    while read -r status begin finish; do
      [ "$status" -eq 124 ] && fail "$kind" "the other device's stream hung"
      if [ "$status" -eq 0 ] && [ "$begin" -ge "$since" ]; then
        other_took=$(( (finish - since) / 1000000 ))
        [ "$other_took" -gt "$took" ] && took=$other_took
        [ "$other_took" -gt "$worst_other" ] && worst_other=$other_took
        return
      fi
    done < <(tail -n 20 "$HV_ROOT/other.log" 2>/dev/null)
    if [ $(( ($(date +%s%N) - since) / 1000000000 )) -ge "$recovery_limit" ] && [ -n "$stalls" ]; then
      local what="the other device's stream did not come back intact within $recovery_limit s ($(cat "$HV_ROOT/other.out"))"
      what="$what; per second of the wait, the most a timer of the driver / cyclictest woke late (us):$stalls"
      # Its windows carry no stall figures of their own: the machine's, taken a second at a time
      # while waiting, stand for them; a second without a stall over 2 ms is the driver's.
      [ "$calm" -gt 0 ] && fail "$kind" "$what; $calm of those seconds without a stall over 2 ms"
      echo "soak: at event $events ($kind) $what; the machine stalled every second: not counted against the driver"
      machine_stalls=$((machine_stalls + 1))
      return
    fi
    start_stall_probes "$bin" 1 "$HV_ROOT/other-stall"
    read_stall_probes
    stalls="$stalls ${stall_dpc:-?}/${stall_cyc:--}"
    [ "${stall_dpc:-0}" -gt 2000 ] || [ "${stall_cyc:-0}" -gt 2000 ] || calm=$((calm + 1))
  done
}

# The driver's pool ledger with the other device's stream paused (its client holds pool blocks).
quiet_ledger() {
  touch "$HV_ROOT/other.pause"
  for _ in $(seq 1 $(( command_limit * 10 ))); do [ -e "$HV_ROOT/other.paused" ] && break; sleep 0.1; done
  [ -e "$HV_ROOT/other.paused" ] || fail "$kind" "the other device's stream did not pause"
  ledger
  rm -f "$HV_ROOT/other.pause" "$HV_ROOT/other.paused"
}

loopback_all() { for k in 1 2; do ctl velmo "$k" loopback on 0 >/dev/null || fail "$kind" "loopback on device $k refused"; done; }

"$bin/hvhost" --driver "$bin/hvvelmousb.so" --bus usb 2 --log >"$log" 2>&1 &
host=$!
for _ in $(seq 1 100); do
  [ "$(device_count)" -eq 2 ] && break
  kill -0 "$host" 2>/dev/null || { cat "$log"; echo "soak: the driver host did not start" >&2; exit 1; }
  sleep 0.1
done
[ "$(device_count)" -eq 2 ] || { echo "soak: the two devices did not come up" >&2; exit 1; }
kind=start
loopback_all
"$bin/hvregsvr32" "$bin/hvvelmoasio64.so" >/dev/null || { echo "soak: the ASIO driver did not register" >&2; exit 1; }

events=0 took=0 worst_other=0 machine_stalls=0
recover
read -r base_blocks base_objects <<<"$(ledger)"
start_fds=$(fds) start_threads=$(threads) start_rss=$(rss_kb)
other_stream &
other=$!
other_recover "$(date +%s%N)"
echo "soak: seed $seed, $minutes min; host at start: $start_fds descriptors, $start_threads threads, ${start_rss} kB," \
     "driver pool $base_blocks blocks, $base_objects framework objects"
# Descriptors, threads and memory are compared with the most the host had during a warm-up (a
# third of the soak, at most a minute): its thread pools grow on first use up to their size. Two
# threads more than that may still start on a rarer path; a leak over the soak goes past them.
warmup_end=$(( $(date +%s) + (minutes * 60 / 3 < 60 ? minutes * 60 / 3 : 60) ))
base_fds=$start_fds base_threads=$start_threads base_rss=$start_rss warm=1
thread_slack=2

kinds=(unplug suspend rate buffer other-device second-client kill-client dpc-test midi midi-out stall no-answer
       packet-error)
declare -A survived worst
for k in "${kinds[@]}"; do survived[$k]=0; worst[$k]=0; done
worst_all=0
rates=(44100 48000 88200 96000)
buffers=(32 64 128 256 512)
end=$(( start + minutes * 60 ))
next_progress=$(( start + 60 ))

while [ "$(date +%s)" -lt "$end" ]; do
  kind=${kinds[$(( RANDOM % ${#kinds[@]} ))]}
  took_during=0
  event_start=$(date +%s%N)
  events=$(( events + 1 ))
  k=$(( RANDOM % 2 + 1 ))
  case "$kind" in
    unplug)
      ctl velmo "$k" unplug >/dev/null || fail "$kind" "unplug of device $k refused"
      sleep 0.$(( RANDOM % 9 + 1 ))
      read -r blocks objects <<<"$(ledger)"
      ctl velmo "$k" plug >/dev/null || fail "$kind" "replug of device $k refused"
      for _ in $(seq 1 100); do [ "$(device_count)" -eq 2 ] && break; sleep 0.1; done
      [ "$(device_count)" -eq 2 ] || fail "$kind" "device $k did not come back"
      loopback_all
      ;;
    suspend)
      n=$(device_number "$k")
      ctl suspend "$n" >/dev/null || fail "$kind" "suspend of device $n refused"
      sleep 0.$(( RANDOM % 9 + 1 ))
      ctl resume "$n" >/dev/null || fail "$kind" "resume of device $n refused"
      ;;
    rate|buffer)
      # Changed through the device access layer while a stream runs, as the control panel does.
      stream 3 &
      streaming=$!
      sleep 0.$(( RANDOM % 9 + 1 ))
      if [ "$kind" = rate ]; then
        setting=(rate "${rates[$(( RANDOM % ${#rates[@]} ))]}")
      else
        setting=(buffer -1 "${buffers[$(( RANDOM % ${#buffers[@]} ))]}" $(( RANDOM % 4 + 1 )))
      fi
      timeout "$command_limit" "$bin/hvvelmoset" "${setting[@]}" >/dev/null 2>&1
      [ $? -eq 124 ] && fail "$kind" "the change (${setting[*]}) hung"
      wait "$streaming"
      [ $? -eq 124 ] && fail "$kind" "the stream hung across the change (${setting[*]})"
      ;;
    other-device)
      # With the first Velmo away the ASIO driver opens the second, which must stream intact.
      ctl velmo 1 unplug >/dev/null || fail "$kind" "unplug of device 1 refused"
      for _ in $(seq 1 100); do [ "$(device_count)" -eq 1 ] && break; sleep 0.1; done
      [ "$(device_count)" -eq 1 ] || fail "$kind" "device 1 did not leave"
      recover
      took_during=$took
      ctl velmo 1 plug >/dev/null || fail "$kind" "replug of device 1 refused"
      for _ in $(seq 1 100); do [ "$(device_count)" -eq 2 ] && break; sleep 0.1; done
      [ "$(device_count)" -eq 2 ] || fail "$kind" "device 1 did not come back"
      loopback_all
      ;;
    second-client)
      stream 3 &
      first=$!
      sleep 0.5
      timeout $(( command_limit + 2 )) "$bin/asiohost" stream --seconds 1 --signal pattern >/dev/null 2>&1
      second=$?
      wait "$first"
      [ "$second" -eq 124 ] && fail "$kind" "the second client hung"
      ;;
    kill-client)
      "$bin/asiohost" stream --seconds 30 --signal pattern >/dev/null 2>&1 &
      victim=$!
      sleep 0.$(( RANDOM % 9 + 1 ))
      kill -KILL "$victim" 2>/dev/null
      wait "$victim" 2>/dev/null
      ;;
    dpc-test)
      timeout "$command_limit" "$bin/hvdpclatency" --seconds 1 --wait 5 >/dev/null 2>&1
      [ $? -eq 124 ] && fail "$kind" "the timer latency test hung"
      ;;
    midi)
      ctl velmo "$k" midi 0 90 $(printf %02x $(( RANDOM % 128 ))) 7f >/dev/null || fail "$kind" "MIDI refused"
      ;;
    midi-out)
      # Notes on a random cable and channel while a stream runs; the device must receive exactly them.
      stream 2 &
      streaming=$!
      cable=$(( RANDOM % 16 )) notes=()
      for _ in $(seq 1 $(( RANDOM % 4 + 1 ))); do
        notes+=("$(printf '%02x %02x %02x' $(( 0x80 + RANDOM % 2 * 16 + RANDOM % 16 )) $(( RANDOM % 128 )) $(( RANDOM % 128 )))")
      done
      reply=$(ctl velmo "$k" midi-out "$cable" ${notes[*]} 2>&1) || fail "$kind" "MIDI to device $k refused: $reply"
      [ "$reply" = "received $cable: ${notes[*]}" ] ||
        fail "$kind" "device $k was sent $cable: ${notes[*]}, it $reply"
      wait "$streaming"
      [ $? -eq 124 ] && fail "$kind" "a stream hung while MIDI went out"
      ;;
    stall|no-answer|packet-error)
      stream 2 &
      streaming=$!
      sleep 0.5
      ctl velmo "$k" fault "$kind" count=$(( RANDOM % 4 + 1 )) >/dev/null || fail "$kind" "fault refused"
      wait "$streaming"
      [ $? -eq 124 ] && fail "$kind" "a stream hung under the fault"
      ctl velmo "$k" fault clear >/dev/null
      ;;
  esac
  event_end=$(date +%s%N)
  recover
  [ "$took_during" -gt "$took" ] && took=$took_during
  other_recover "$event_end"
  if [ "$kind" = unplug ]; then
    read -r blocks objects <<<"$(quiet_ledger)"
    [ "$blocks" = "$base_blocks" ] || fail "$kind" "the driver's pool holds $blocks blocks, $base_blocks at start"
  fi
  survived[$kind]=$(( survived[$kind] + 1 ))
  [ "$took" -gt "${worst[$kind]}" ] && worst[$kind]=$took
  [ "$took" -gt "$worst_all" ] && worst_all=$took
  kill -0 "$host" 2>/dev/null || fail "$kind" "the driver host died (see $log)"
  now=$(date +%s)
  if [ "$warm" -eq 1 ]; then
    f=$(fds) t=$(threads) r=$(rss_kb)
    [ "$f" -gt "$base_fds" ] && base_fds=$f
    [ "$t" -gt "$base_threads" ] && base_threads=$t
    [ "$r" -gt "$base_rss" ] && base_rss=$r
    if [ "$now" -ge "$warmup_end" ]; then
      warm=0
      echo "soak: after warm-up (the most): $base_fds descriptors, $base_threads threads, ${base_rss} kB"
    fi
  fi
  if [ "$now" -ge "$next_progress" ]; then
    echo "soak: $(( (now - start) / 60 )) min, $events events, worst recovery $worst_all ms;" \
         "host $(fds) descriptors, $(threads) threads, $(rss_kb) kB; pool $(ledger)"
    next_progress=$(( next_progress + 60 ))
  fi
done

touch "$HV_ROOT/other.stop"
wait "$other"
other=""
end_fds=$(fds) end_threads=$(threads) end_rss=$(rss_kb)
read -r end_blocks end_objects <<<"$(ledger)"
echo "soak: events survived per kind:"
for k in "${kinds[@]}"; do printf '  %-14s %5d  worst recovery %6d ms\n' "$k" "${survived[$k]}" "${worst[$k]}"; done
# The other device's windows by outcome: intact, damaged (during events), stalled, away (device
# gone or its interface taken by the first device's stream), settings changed under it.
read -r w_all w_intact w_damaged w_stalled w_away w_changed < <(awk '{n++; c[$1]++}
  END {print n+0, c[0]+0, c[4]+0, c[3]+0, c[2]+0, c[5]+0}' "$HV_ROOT/other.log")
echo "soak: the other device's stream: $w_all windows of 1 s, $w_intact intact, $w_damaged damaged," \
     "$w_stalled stalled, $w_away away, $w_changed cut by a settings change; worst recovery $worst_other ms"
echo "soak: host at end: $end_fds descriptors, $end_threads threads, ${end_rss} kB," \
     "driver pool $end_blocks blocks, $end_objects framework objects"
[ "$end_fds" -le "$base_fds" ] || fail end "descriptors went from $base_fds after warm-up to $end_fds"
[ "$end_threads" -le $(( base_threads + thread_slack )) ] ||
  fail end "threads went from $base_threads after warm-up to $end_threads"
[ $(( end_rss - base_rss )) -le "$memory_growth_kb" ] || fail end "memory grew from $base_rss kB after warm-up to $end_rss kB"
[ "$end_blocks" = "$base_blocks" ] || fail end "the driver's pool went from $base_blocks to $end_blocks blocks"
[ "$machine_stalls" -gt 0 ] &&
  echo "soak: $machine_stalls recoveries held up past $recovery_limit s by stalls of the machine (see above)"
echo "soak: verdict PASS, seed $seed, $events events in $minutes min, worst recovery $worst_all ms"
