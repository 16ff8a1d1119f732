# The machine's own wake-up lateness beside a stream, so that a glitch can be matched to a stall:
# the driver's timer-latency test (hvdpclatency) and cyclictest where installed; asked for, also
# how late each processor woke tick by tick (hvcpustalls, into PREFIX.cpus: one processor's stall
# or the whole machine's). Sourced by the scripts that stream.
#
#   start_stall_probes BIN SECONDS PREFIX [--cpu-probes]
#                       # starts them: the timer tests for SECONDS (whole, at least one), or until
#                       # read_stall_probes when SECONDS is `until-stopped`; hvcpustalls until then
#   read_stall_probes   # stops those that run until read, waits for the others; sets stall_dpc
#                       # and stall_cyc (us)
#   stall_probes_worst FILE  # the most a processor's probe woke late in hvcpustalls' output FILE
#                       # (us), or "none" where no probe passed its threshold
#
# A stream takes longer than its seconds (the driver loads and starts first): probes started before
# it and read once it has ended cover all of it. The processor probes cost the stream: a real-time
# thread on each processor waking every millisecond holds up the stream's own threads and the
# machine's timers, and damages loopbacks that come back intact without them. They run only when
# asked. HV_STALL_PROBES=off starts none of them, for measuring a stream without any probe.

start_stall_probes() {
  local bin=$1 seconds=${2%%.*} dpc_span cyc_span
  stall_prefix=$3
  if [ "$2" = until-stopped ]; then
    dpc_span=(--until-stopped)
    cyc_span=()
  else
    [[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] || seconds=1
    dpc_span=(--seconds "$seconds")
    cyc_span=(-D "${seconds}s")
  fi
  stall_probe_dpc=""
  stall_probe_cpus=""
  stall_probe_cyc=""
  # Those that write what they saw once stopped.
  stall_probes_until_stopped=()
  [ "${HV_STALL_PROBES:-}" = off ] && return 0
  "$bin/hvdpclatency" "${dpc_span[@]}" >"$stall_prefix.dpc" 2>&1 &
  stall_probe_dpc=$!
  [ ${#cyc_span[@]} -gt 0 ] || stall_probes_until_stopped+=("$stall_probe_dpc")
  if [ "${4:-}" = --cpu-probes ] && [ -x "$bin/hvcpustalls" ]; then
    "$bin/hvcpustalls" --until-stopped >"$stall_prefix.cpus" 2>&1 &
    stall_probe_cpus=$!
    stall_probes_until_stopped+=("$stall_probe_cpus")
  fi
  if command -v cyclictest >/dev/null; then
    # At the streaming threads' priority when they run real-time (time-critical: FIFO, minimum + 10).
    local priority=()
    [ "${HV_REALTIME_THREADS:-0}" = 1 ] && priority=(-p 11)
    cyclictest -q -i 1000 -t 1 "${priority[@]}" "${cyc_span[@]}" >"$stall_prefix.cyc" 2>&1 &
    stall_probe_cyc=$!
    [ ${#cyc_span[@]} -gt 0 ] || stall_probes_until_stopped+=("$stall_probe_cyc")
  fi
}

read_stall_probes() {
  local pid
  stall_dpc=""
  stall_cyc=""
  for pid in "${stall_probes_until_stopped[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $stall_probe_dpc $stall_probe_cpus $stall_probe_cyc; do wait "$pid" 2>/dev/null || true; done
  # The overall maximum and the per-second maxima of the test's own seconds (the history, newest
  # last, also holds earlier tests'), whichever is larger: another program may restart the test's
  # overall maximum meanwhile (the control panel does so whenever it shows the audio settings),
  # but not the per-second history.
  [ -n "$stall_probe_dpc" ] &&
    stall_dpc=$(awk '/per-second maxima/ { n = 0; for (i = 6; i <= NF; ++i) maxima[++n] = $i + 0 }
                     /overall maximum/ { for (i = 1; i <= NF; ++i) {
                                           if ($i == "test:") seconds = $(i + 1) + 0
                                           if ($i == "maximum") m = $(i + 1) + 0 }
                                         found = 1 }
                     END { if (!found) exit
                           for (i = (n - seconds > 1 ? n - seconds : 1); i <= n; ++i) if (maxima[i] > m) m = maxima[i]
                           print m }' "$stall_prefix.dpc" 2>/dev/null || true)
  [ -n "$stall_probe_cyc" ] &&
    stall_cyc=$(sed -n 's/.*Max: *\([0-9]*\).*/\1/p' "$stall_prefix.cyc" 2>/dev/null | head -n 1 || true)
  return 0
}

# Only the tick lines hold latenesses: the summary's first number is a count of ticks, and
# hvcpustalls writes a tick only where some probe passed its threshold.
stall_probes_worst() {
  awk '/^[0-9]+\.[0-9]+( [0-9]+)+$/ { for (i = 2; i <= NF; ++i) if ($i + 0 > m) m = $i + 0; ticks = 1 }
       END { if (ticks) print m; else print "none" }' "$1" 2>/dev/null || echo none
}
