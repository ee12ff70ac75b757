#!/usr/bin/env bash
# Measures the player as the issue states its goals: CPU time of the
# marquee process alone over 20 s of the built-in show under Xvfb at its
# default window size (the X server not counted), and its peak resident
# memory. Goals: under 1% of one core, under 30 MB.
#
#   scripts/measure_player.sh [PATH/TO/marquee] [SECONDS]
#
# Needs Xvfb (package xvfb). Prints one line per figure; exits 1 when a
# goal is missed.
set -euo pipefail

player=${1:-}
seconds=${2:-20}
if [ -z "$player" ]; then
  for p in build/default/apps/marquee build/*/apps/marquee build/*/tests/host_sdl/marquee-test-player; do
    if [ -x "$p" ]; then player=$p; break; fi
  done
fi
if [ -z "$player" ] || [ ! -x "$player" ]; then
  echo "measure_player: no marquee program found; build it first or give its path" >&2
  exit 2
fi
command -v Xvfb >/dev/null || { echo "measure_player: Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "measure_player: Xvfb did not start: $(cat "$work/xvfb.err")" >&2; exit 1; }

DISPLAY=$display "$player" >"$work/out" 2>"$work/err" &
player_pid=$!
# Past the start: window up, text fade under way.
sleep 1
# CPU time of all the player's threads (the audio thread too), in ns.
ns() { cat /proc/"$player_pid"/task/*/schedstat | awk '{ t += $1 } END { print t }'; }
start=$(ns)
sleep "$seconds"
end=$(ns)
peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$player_pid/status")
kill -TERM "$player_pid"
status=0
wait "$player_pid" || status=$?
player_pid=""

cpu_ms=$(( (end - start) / 1000000 ))
share=$(awk -v ms="$cpu_ms" -v s="$seconds" 'BEGIN { printf "%.2f", ms / (s * 10) }')
peak_mb=$(awk -v kb="$peak_kb" 'BEGIN { printf "%.1f", kb / 1024 }')
echo "player:          $player"
echo "CPU time:        ${cpu_ms} ms over ${seconds} s = ${share}% of one core (goal: under 1%)"
echo "peak resident:   ${peak_mb} MB (goal: under 30 MB)"
echo "load average:    $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine raises the CPU figure)"
[ "$status" -eq 143 ] || echo "note: the player ended with status $status, not 143 for SIGTERM"
awk -v s="$share" -v m="$peak_mb" 'BEGIN { exit !(s < 1 && m < 30) }'
