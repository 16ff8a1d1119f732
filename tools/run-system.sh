#!/usr/bin/env bash
# Runs the whole system on this machine: the driver host with the kernel driver and one simulated
# Korvane Velmo whose outputs are looped back to its inputs, the ASIO driver registered, the
# control panel showing the device, and the ASIO test host streaming a test pattern through it;
# then the report. The panel's window opens on the user's display when DISPLAY is set; otherwise
# on a private Xvfb, where each tab is photographed while the stream runs (the folder is printed).
#
#   tools/run-system.sh [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS] [--cpu-probes]
#
# Everything runs in a machine root of its own under build/run (HV_ROOT), so nothing of the user's
# is touched; the host is stopped on the way out.
# It ends with one verdict line: what worked, what did not, the driver's error counters and state,
# how late the machine woke a timer over the whole stream (the driver's own timer-latency test, and
# cyclictest where installed) and how late the stream's own threads were (the ASIO host's streaming
# thread, the driver host's dispatch threads), with how many glitches a stall of theirs explains;
# the exit status is 0 only when the stream ran and the loopback came back intact. --cpu-probes adds
# a probe on each processor, at a cost to the stream (see tools/stall-probes.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/stall-probes.sh
declare -A defaults=([--seconds]=5 [--rate]=48000 [--buffer]=256 [--usb-ms]=2)
# The rates a client may ask the device for, as asiohost's refusal says them.
rates_text="44100, 48000, 88200 or 96000"
rates_pattern=${rates_text//, /|}
rates_pattern="^(${rates_pattern/ or /|})$"
# asiohost reads --buffer as an unsigned 32-bit number (the device then takes what it can of it).
largest_buffer=4294967295
bin=build/bin
seconds=""
# Each tab photographed on a private X server takes a start of the panel and two of its polls, up to
# 4 s on a busy machine: without --seconds, the stream then lasts long enough for all three.
photographed_seconds=15
stream_args=()
cpu_probes=""
usage_line="usage: ./velmo run [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS] [--cpu-probes]"
usage() {
  echo "$usage_line" >&2
  exit 2
}
help_text() {
  cat <<EOF
$usage_line
Builds the programs, starts a driver host with one simulated Korvane Velmo whose outputs are
looped back to its inputs, registers the ASIO driver, streams a numbered test pattern through
the loopback with the ASIO test host, shows the control panel meanwhile (on \$DISPLAY, else each
tab on a private Xvfb) and ends with one verdict line.
  --seconds S        how long the stream runs (default ${defaults[--seconds]}, or $photographed_seconds where each tab is
                     photographed while it runs)
  --rate HZ          the sample rate: $rates_text (default: the device's, 44100)
  --buffer SAMPLES   the process buffer (default: the device's, 256)
  --usb-ms MS        the USB buffer, 1 to 4 ms (default: the device's, 3)
  --cpu-probes       also probes each processor every millisecond (hvcpustalls), so that the
                     verdict tells a stall of the machine from other work on a processor; the
                     probes cost the stream: their real-time threads hold up its own, and on a
                     quiet machine most runs then come back damaged
It runs in a machine root of its own, build/run, made afresh each time, and leaves there: the
stream's report stream.txt, the time lines timeline.txt (the ASIO host's callbacks),
dispatch-timeline.txt (the driver host's) and timeline-stalls.txt (their stalls beside the run's
actions), the device's state device.txt, the logs hvhost.log and hvvelmocpl.log, and the panel's
pictures in screenshots/ (on Xvfb).
Exit status: 0 the stream ran and the loopback came back intact, 4 it came back damaged, another
non-zero status when the stream did not run (the verdict line says which step failed).
EOF
}
# What option $1 takes when value $2 is not that, else nothing: the values asiohost would refuse
# (and --usb-ms past the device's range), so that nothing starts for a run bound to fail.
refusal() {
  case "$1" in
    --seconds) [[ "$2" =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ && "$2" =~ [1-9] ]] || echo "a number of seconds above 0" ;;
    --rate) [[ "$2" =~ $rates_pattern ]] || echo "a sample rate of $rates_text Hz" ;;
    --buffer)
      # Compared as a number only once it is short enough for the shell's own.
      [[ "$2" =~ ^0*([1-9][0-9]{0,9})$ ]] && [ "${BASH_REMATCH[1]}" -le "$largest_buffer" ] ||
        echo "a number of samples from 1 to $largest_buffer" ;;
    --usb-ms) [[ "$2" =~ ^[1-4]$ ]] || echo "a number of milliseconds from 1 to 4" ;;
  esac
}
# --check-arguments first: only check the rest (velmo does so before it builds anything).
check_only=0
if [ "${1:-}" = --check-arguments ]; then check_only=1; shift; fi
# --help wherever it stands: the help alone, nothing checked or started.
for argument in "$@"; do
  case "$argument" in -h|--help) help_text; exit 0 ;; esac
done
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu-probes) cpu_probes=--cpu-probes; shift ;;
    --seconds|--rate|--buffer|--usb-ms)
      if [ $# -lt 2 ] || [[ "$2" == --* ]]; then
        echo "velmo run: $1 needs a value, e.g. $1 ${defaults[$1]:-10}" >&2
        usage
      fi
      wanted=$(refusal "$1" "$2")
      [ -z "$wanted" ] || { echo "velmo run: $1 takes $wanted, not '$2'" >&2; usage; }
      if [ "$1" = --seconds ]; then seconds="$2"; else stream_args+=("$1" "$2"); fi
      shift 2 ;;
    *) echo "velmo run: unknown option $1" >&2; usage ;;
  esac
done
[ $check_only -eq 1 ] && exit 0

export HV_ROOT="$PWD/build/run"
# As on a machine set up for audio: the kernel clock's callbacks and the time-critical streaming
# threads get real-time priorities where the system allows it.
export HV_REALTIME_THREADS=${HV_REALTIME_THREADS:-1}
rm -rf "$HV_ROOT"
mkdir -p "$HV_ROOT"
log="$HV_ROOT/hvhost.log"
# What the run does beside the stream, with the time, to be set beside the stream's threads'
# callbacks afterwards (asiohost's time line, and the driver host's: its dispatch threads).
actions="$HV_ROOT/actions.txt"
note() { echo "$(date +%s.%6N) $*" >>"$actions"; }

echo "== driver host: hvvelmousb.so with one Korvane Velmo on the simulated USB bus"
"$bin/hvhost" --driver "$bin/hvvelmousb.so" --bus usb 1 --log >"$log" 2>&1 &
host=$!
# What is under way; a step that fails before the stream ends the run with it as the verdict.
step="the driver host did not bring the device up"
verdict=""
# The control panel and the private X server it may run on; ended before the host.
panel=""
xserver=""
stop_panel() {
  if [ -n "$panel" ]; then
    note "panel stop:"
    kill -TERM "$panel" 2>/dev/null || true
    wait "$panel" 2>/dev/null || true
    panel=""
  fi
}
stop_host() {
  local status=$?
  stop_panel
  if [ -n "$xserver" ]; then
    kill -TERM "$xserver" 2>/dev/null || true
    wait "$xserver" 2>/dev/null || true
  fi
  kill -TERM "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  [ -n "$verdict" ] || echo "velmo run: FAILED: $step (exit status $status; the host's log: $log)"
}
trap stop_host EXIT

working=0
for _ in $(seq 1 100); do
  "$bin/hvhost" ctl list 2>/dev/null | grep -q " working " && { working=1; break; }
  kill -0 "$host" 2>/dev/null || { cat "$log"; step="the driver host did not start"; exit 1; }
  sleep 0.1
done
[ $working -eq 1 ] || exit 1
"$bin/hvhost" ctl list
step="the device did not take the loopback"
"$bin/hvhost" ctl velmo 1 loopback on 0 >/dev/null

echo "== ASIO driver: registering hvvelmoasio64.so"
step="the ASIO driver could not be registered or loaded"
"$bin/hvregsvr32" "$bin/hvvelmoasio64.so"
"$bin/asiohost" list
"$bin/asiohost" info

# The control panel's display: the user's, else a private Xvfb (none without Xvfb installed); it
# is found and photographed with xdotool and xwd.
panel_display=""
shots=""
panel_tools=0
[ -x "$bin/hvvelmocpl" ] && command -v xdotool >/dev/null && command -v xwd >/dev/null && panel_tools=1
[ $panel_tools -eq 1 ] && panel_display=${DISPLAY:-}
if [ $panel_tools -eq 1 ] && [ -z "$panel_display" ] && command -v Xvfb >/dev/null; then
  note "Xvfb start:"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$HV_ROOT/xvfb.display" >/dev/null 2>&1 &
  xserver=$!
  for _ in $(seq 1 100); do
    [ -s "$HV_ROOT/xvfb.display" ] && break
    sleep 0.05
  done
  [ -s "$HV_ROOT/xvfb.display" ] && panel_display=":$(head -n 1 "$HV_ROOT/xvfb.display")"
  shots="$HV_ROOT/screenshots"
fi
panel_window() {
  DISPLAY=$panel_display xdotool search --onlyvisible --name '^Halverd Korvane Velmo Control Panel$' 2>/dev/null |
    head -n 1
}
# Starts the panel (on the tab given, if any) and waits up to 5 s for its window. False when it did
# not show; where the panel ended instead (it could not open the display, say), at once, with
# panel_failure saying so in the panel's own words.
panel_failure=""
panel_shown=0
start_panel() {
  local said=0 status words
  [ -f "$HV_ROOT/hvvelmocpl.log" ] && said=$(wc -l <"$HV_ROOT/hvvelmocpl.log")
  panel_failure=""
  note "panel start: ${1:-first tab}"
  env -u HV_DISPLAY DISPLAY="$panel_display" "$bin/hvvelmocpl" ${1:+-tab=$1} >>"$HV_ROOT/hvvelmocpl.log" 2>&1 &
  panel=$!
  for _ in $(seq 1 100); do
    [ -n "$(panel_window)" ] && { note "panel window: ${1:-first tab}"; panel_shown=1; return 0; }
    if ! kill -0 "$panel" 2>/dev/null; then
      status=0
      wait "$panel" || status=$?
      panel=""
      note "panel ended: status $status"
      words=$(tail -n +"$((said + 1))" "$HV_ROOT/hvvelmocpl.log" 2>/dev/null | grep -v '^ *$' | tail -n 1 || true)
      panel_failure="hvvelmocpl ended with status $status${words:+: $words}"
      [ -n "$xserver" ] && ! kill -0 "$xserver" 2>/dev/null && panel_failure="$panel_failure (the private X server had ended)"
      return 1
    fi
    sleep 0.05
  done
  return 1
}
panel_note="the control panel was not started (no program, no display and no Xvfb, or no xdotool and xwd)"
if [ -n "$panel_display" ] && [ -z "$shots" ]; then
  echo "== control panel: hvvelmocpl on $panel_display"
  step="the control panel did not show its window"
  start_panel || { [ -z "$panel_failure" ] || step="the control panel did not start: $panel_failure"; exit 1; }
  panel_note="the control panel showed the device on $panel_display"
fi

device_playing() { [[ "$("$bin/hvhost" ctl velmo 1 state 2>/dev/null)" == *" playing=1 "* ]]; }
# Waits until the device plays the stream (asiohost first loads the driver and sets the device
# up); false when the stream ended first.
wait_until_playing() {
  for _ in $(seq 1 400); do
    device_playing && { note "stream playing:"; return 0; }
    kill -0 "$streamer" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# Without a display of the user's: each tab of the panel photographed while the device plays the
# stream, the program started on that tab and given two polls to show the device's state; the
# window's dump is kept as it is until the stream ends. A picture counts only when the device still
# played after it was taken: one after the stream's end, or while the driver restarted it, shows a
# device that plays nothing, and is kept under a name that says so. A tab whose panel did not show
# is said, with the panel's own words where it ended: the stream's length is blamed only for tabs
# its end left untried or photographed idle.
photograph_tabs() {
  mkdir -p "$shots"
  local tab taken=0 idle=0 unshown=0 failed=0 untried=3 failure=""
  panel_note="the control panel on a private X server: the stream ended before it could be photographed"
  wait_until_playing || return 0
  for tab in settings channels diagnostics; do
    kill -0 "$streamer" 2>/dev/null || break
    untried=$((untried - 1))
    if start_panel "$tab"; then
      sleep 1.7
      note "screenshot: $tab"
      if DISPLAY=$panel_display xwd -silent -id "$(panel_window)" >"$shots/$tab.xwd"; then
        if device_playing; then
          taken=$((taken + 1))
        else
          mv "$shots/$tab.xwd" "$shots/$tab-device-not-playing.xwd"
          idle=$((idle + 1))
        fi
      fi
    elif [ -n "$panel_failure" ]; then
      failed=$((failed + 1))
      failure=$panel_failure
    else
      unshown=$((unshown + 1))
    fi
    stop_panel
  done
  panel_note="the control panel on a private X server, $taken of 3 tabs photographed while the device played the stream, in $shots"
  [ $idle -eq 0 ] || panel_note="$panel_note ($idle more while it played nothing: *-device-not-playing.png)"
  [ $failed -eq 0 ] || panel_note="$panel_note; the panel did not start on $failed: $failure"
  [ $unshown -eq 0 ] || panel_note="$panel_note; the panel's window did not show within 5 s on $unshown"
  if [ $untried -gt 0 ]; then
    panel_note="$panel_note (the stream ended before $untried more: a longer --seconds leaves time for all)"
  elif [ $idle -gt 0 ] && ! kill -0 "$streamer" 2>/dev/null; then
    panel_note="$panel_note (the stream ended meanwhile: a longer --seconds leaves time for all)"
  fi
}

if [ -z "$seconds" ]; then
  seconds=${defaults[--seconds]}
  [ -n "$shots" ] && [ -n "$panel_display" ] && seconds=$photographed_seconds
fi
echo "== streaming a test pattern for $seconds s through the loopback"
report="$HV_ROOT/stream.txt"
stream() {
  "$bin/asiohost" stream --seconds "$seconds" --signal pattern --timeline "$HV_ROOT/timeline.txt" \
    "${stream_args[@]}" 2>&1 | tee "$report"
  return "${PIPESTATUS[0]}"
}
status=0
step="the stream could not be started"
# The machine's own wake-up lateness from before the stream until it has ended (it lasts longer
# than its seconds: the driver loads and starts first), and the driver host's dispatch threads.
start_stall_probes "$bin" until-stopped "$HV_ROOT/stall" $cpu_probes
dispatch="$HV_ROOT/dispatch-timeline.txt"
"$bin/hvhost" ctl timeline start >/dev/null || dispatch=""
note "stream start:"
stream &
streamer=$!
if [ -n "$shots" ] && [ -n "$panel_display" ]; then
  echo "== control panel: each tab on the private X server $panel_display while the stream runs"
  photograph_tabs
fi
wait "$streamer" || status=$?
note "stream end:"
step="the stream's report could not be read"
[ -n "$dispatch" ] && { "$bin/hvhost" ctl timeline write "$dispatch" >/dev/null || dispatch=""; }
stop_panel
read_stall_probes
# The stream's threads' stalls among what the run did meanwhile, and the glitches they explain (the
# whole time lines in the files).
echo "== the stream's threads beside the panel (the time line: $HV_ROOT/timeline-stalls.txt)"
if [ -s "$HV_ROOT/timeline.txt" ] && command -v python3 >/dev/null; then
  cpus="$HV_ROOT/stall.cpus"
  [ -s "$cpus" ] || cpus=""
  python3 tools/stream_timeline.py "$HV_ROOT/timeline.txt" "$actions" ${dispatch:+--driver-host "$dispatch"} \
    ${cpus:+--cpus "$cpus"} --report "$report" >"$HV_ROOT/timeline-stalls.txt" || true
  cat "$HV_ROOT/timeline-stalls.txt"
fi
# The dumps become PNG files once the stream is over: the converter's threads would compete with
# the streaming threads for the processors.
if [ -n "$shots" ] && [ -d "$shots" ]; then
  for dump in "$shots"/*.xwd; do
    [ -e "$dump" ] && convert "xwd:$dump" "png:${dump%.xwd}.png" && rm -f "$dump"
  done
fi
echo "velmo run: $panel_note"

echo "== the device"
"$bin/hvhost" ctl velmo 1 state | tee "$HV_ROOT/device.txt" || true

# The verdict: the stream's own exit status decides; the counters say what the driver saw.
line() { sed -n "s/^$1: //p" "$report" | head -n 1; }
loopback=$(line loopback)
driver=$(line driver)
# asiohost cannot tell who cleared the counters; in this machine root of the run's own, the panel
# it started does so when it opens and whenever the settings change.
if [ $panel_shown -eq 1 ]; then
  cleared="another program cleared the counters during the stream;"
  ours="the control panel this run started cleared the counters during the stream, as it does when it opens"
  driver=${driver/$cleared/$ours and whenever the settings change;}
fi
callbacks=$(line callbacks)
stall="the machine woke a timer at most ${stall_dpc:-?} us late over the whole stream"
[ -n "$stall_probe_cyc" ] && stall="$stall (cyclictest: ${stall_cyc:-?} us)"
# The device's own count of output packets that never came: the driver's counters can be cleared
# meanwhile (the control panel does so when it shows the settings).
missed=$(sed -n 's/.* missed_packets=\([0-9]*\) missed_frames=\([0-9]*\).*/\1 output packets (\2 frames)/p' "$HV_ROOT/device.txt")
missed=${missed:-an unknown number of output packets}
# The stream's own threads, and which glitches a stall of one explains.
host_thread=$(line "host thread")
host_late=$(sed -n 's/^woke at most \([0-9]*\) us late.*/\1/p' <<<"$host_thread")
[ -n "$host_late" ] && stall="$stall, the ASIO host's streaming thread at most $host_late us"
# Nothing when the stream ended before its time line was read (no file).
timeline_line() {
  [ -f "$HV_ROOT/timeline-stalls.txt" ] || return 0
  sed -n "s/^$1: //p" "$HV_ROOT/timeline-stalls.txt" | head -n 1
}
driver_late=$(timeline_line "stream time line" | sed -n "s/.* of the driver host's dispatch threads (at most \([0-9]*\) us late.*/\1/p")
[ -n "$driver_late" ] && stall="$stall, the driver host's dispatch threads at most $driver_late us"
glitch_match=$(timeline_line "glitches beside a stall of a stream thread")
if [[ "$glitch_match" =~ ^([0-9]+)\ of\ ([0-9]+)(\ \(.*\))?$ ]]; then
  explained=${BASH_REMATCH[1]}
  listed=${BASH_REMATCH[2]}
  kinds=${BASH_REMATCH[3]}
  # asiohost lists only the first glitches; the loopback counted them all.
  counted=$(timeline_line "glitches counted" | sed -n 's/^\([0-9][0-9]*\) .*/\1/p')
  stall="$stall; glitches: $explained of ${counted:+the first }$listed${counted:+ of $counted} beside a stall of a stream thread$kinds"
  [ "$explained" != "$listed" ] &&
    stall="$stall; nothing measured explains the other $((listed - explained))${counted:+ of those listed}"
fi
step="the stream"
case "$status" in
  0) verdict="PASSED: the stream ran and the loopback came back intact" ;;
  4) verdict="FAILED: the stream ran but the loopback came back damaged (${loopback%%,*})" ;;
  *) verdict="FAILED: the stream did not run (asiohost exit status $status)" ;;
esac
echo "velmo run: $verdict; callbacks ${callbacks:-none}; driver: ${driver:-counters unknown}; the device missed $missed; $stall"
exit "$status"
