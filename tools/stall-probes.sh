# The machine's own wake-up lateness beside a stream, so that a glitch can be matched to a stall:
# the driver's timer-latency test (hvdpclatency), cyclictest where installed, and how late each
# processor woke tick by tick (hvcpustalls, into PREFIX.cpus: one processor's stall or the whole
# machine's). Sourced by the scripts that stream.
#
#   start_stall_probes BIN SECONDS PREFIX   # starts them: the timer tests for SECONDS (whole, at
#                                           # least one), hvcpustalls until read_stall_probes
#   read_stall_probes                       # waits for them; sets stall_dpc and stall_cyc (us)
#
# A stream takes longer than its SECONDS (the driver loads and starts first): hvcpustalls runs on
# until the caller, once the stream has ended, reads the probes, so that they cover all of it.

start_stall_probes() {
  local bin=$1 seconds=${2%%.*}
  stall_prefix=$3
  [[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] || seconds=1
  stall_probe_seconds=$seconds
  "$bin/hvdpclatency" --seconds "$seconds" >"$stall_prefix.dpc" 2>&1 &
  stall_probe_dpc=$!
  stall_probe_cpus=""
  if [ -x "$bin/hvcpustalls" ]; then
    "$bin/hvcpustalls" --until-stopped >"$stall_prefix.cpus" 2>&1 &
    stall_probe_cpus=$!
  fi
  stall_probe_cyc=""
  if command -v cyclictest >/dev/null; then
    # At the streaming threads' priority when they run real-time (time-critical: FIFO, minimum + 10).
    local priority=()
    [ "${HV_REALTIME_THREADS:-0}" = 1 ] && priority=(-p 11)
    cyclictest -q -i 1000 -t 1 "${priority[@]}" -D "${seconds}s" >"$stall_prefix.cyc" 2>&1 &
    stall_probe_cyc=$!
  fi
}

read_stall_probes() {
  wait "$stall_probe_dpc" 2>/dev/null || true
  # Stopped, it writes what it saw.
  if [ -n "$stall_probe_cpus" ]; then
    kill -TERM "$stall_probe_cpus" 2>/dev/null || true
    wait "$stall_probe_cpus" 2>/dev/null || true
  fi
  # The overall maximum and the per-second maxima of the test's own seconds (the history, newest
  # last, also holds earlier tests'), whichever is larger: another program may restart the test's
  # overall maximum meanwhile (the control panel does so whenever it shows the audio settings),
  # but not the per-second history.
  stall_dpc=$(awk -v s="$stall_probe_seconds" '/per-second maxima/ { for (i = (NF - s > 6 ? NF - s : 6); i <= NF; ++i) if ($i + 0 > m) m = $i + 0 }
                   /overall maximum/ { for (i = 1; i <= NF; ++i) if ($i == "maximum" && $(i + 1) + 0 > m) m = $(i + 1) + 0; found = 1 }
                   END { if (found) print m + 0 }' "$stall_prefix.dpc" 2>/dev/null || true)
  stall_cyc=""
  [ -n "$stall_probe_cyc" ] || return 0
  wait "$stall_probe_cyc" 2>/dev/null || true
  stall_cyc=$(sed -n 's/.*Max: *\([0-9]*\).*/\1/p' "$stall_prefix.cyc" 2>/dev/null | head -n 1 || true)
}
