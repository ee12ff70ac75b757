#!/usr/bin/env bash
# Measures what the player costs the machine it plays on: the CPU time of
# the marquee process (all its threads, the sound thread too) and of the
# X server drawing its window (Xvfb), over the same window of time of the
# built-in show at the default window size, and their sum; with sound (SDL's
# dummy audio driver: the sound thread runs and takes the samples as a card
# would) and without (no audio driver: the show plays silently). Each run
# starts a fresh Xvfb and player; the closing summary gives the least, the
# median and the most of the runs, the player's peak resident memory, how
# late the latest frame came and how often the sound queue ran dry.
#
#   scripts/measure_player.sh [--runs N] [--seconds S] [PATH/TO/marquee]
#
# Goals: player plus X server at most 1.5% of one core with sound (the
# median of the runs), peak memory under 30 MB, each frame presented at its
# time (the latest a few ms late at most, from the player's own figures),
# and the window's frames equal to each frame drawn whole: the window's
# tests, run from the build beside the player when they are there.
# Needs Xvfb (package xvfb).
# Exits 1 when a goal is missed, 2 when nothing could be measured.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
}

runs=5
seconds=20
player=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --seconds) seconds=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "measure_player: unknown option $1 (see --help)" >&2; exit 2 ;;
    *)
      # The older form: PATH [SECONDS].
      if [ -z "$player" ]; then player=$1; else seconds=$1; fi
      shift ;;
  esac
done
case "$runs$seconds" in
  *[!0-9]*) echo "measure_player: --runs and --seconds take whole numbers" >&2; exit 2 ;;
esac
if [ "$runs" -lt 1 ] || [ "$seconds" -lt 1 ]; then
  echo "measure_player: --runs and --seconds must be at least 1" >&2
  exit 2
fi
if [ -z "$player" ]; then
  for p in build/default/apps/marquee build/*/apps/marquee; do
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
  if [ -n "$player_pid" ]; then kill "$player_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# CPU time in ns of all the live threads of a process. The scheduler's
# own count is exact to the nanosecond where /proc/PID/stat counts ticks.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d\n", t }'
  else
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%d\n", ($12 + $13) * 1e9 / hz }' \
      "/proc/$1/stat"
  fi
}

# One run: "player_ms xvfb_ms peak_kb late_ms empty" on stdout.
# $1: "sound" or "silent".
measure_once() {
  local mode=$1 driver display status
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(head -n1 "$work/display" 2>/dev/null)"
  if [ "$display" = ":" ]; then
    echo "measure_player: Xvfb did not start: $(cat "$work/xvfb.err")" >&2
    return 1
  fi
  # A driver name SDL does not have opens no sound at all.
  if [ "$mode" = sound ]; then driver=dummy; else driver=none; fi
  DISPLAY=$display SDL_AUDIODRIVER=$driver MARQUEE_PLAYER_STATS=1 "$player" >"$work/out" \
    2>"$work/err" &
  player_pid=$!
  # Past the start: window up, text fade under way.
  sleep 1
  local p0 x0 p1 x1 peak_kb
  p0=$(cpu_ns "$player_pid") x0=$(cpu_ns "$xvfb_pid")
  sleep "$seconds"
  p1=$(cpu_ns "$player_pid") x1=$(cpu_ns "$xvfb_pid")
  peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$player_pid/status")
  kill -TERM "$player_pid"
  status=0
  wait "$player_pid" || status=$?
  player_pid=""
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  if [ "$status" -ne 143 ]; then
    echo "measure_player: the player ended with status $status, not 143 for SIGTERM:" >&2
    cat "$work/err" >&2
    return 1
  fi
  if [ "$mode" = sound ] && grep -q "no sound" "$work/err"; then
    echo "measure_player: the dummy audio driver did not open: $(grep "no sound" "$work/err")" >&2
    return 1
  fi
  if [ "$mode" = silent ] && ! grep -q "no sound" "$work/err"; then
    echo "measure_player: a sound device opened where none should" >&2
    return 1
  fi
  # "..., latest frame 1.2 ms late; audio queue ..., 0 times empty"
  local stats late empty
  stats=$(grep "frames presented" "$work/err" || true)
  late=$(sed -n 's/.*latest frame \([0-9.]*\) ms late.*/\1/p' <<<"$stats")
  empty=$(sed -n 's/.* \([0-9]*\) times empty.*/\1/p' <<<"$stats")
  echo "$(( (p1 - p0) / 1000000 )) $(( (x1 - x0) / 1000000 )) $peak_kb ${late:-?} ${empty:-?}"
}

# "least / median / most" of the numbers on stdin, each as a share of one
# core over the window when $1 is "share".
summary() {
  sort -g | awk -v share="$1" -v s="$seconds" '
    { v[NR] = share == "share" ? $1 / (s * 10) : $1 }
    END {
      if (NR == 0) { print "-"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      f = share == "share" ? "%.2f%%" : "%g"
      printf f " / " f " / " f "\n", v[1], m, v[NR]
    }'
}

echo "player:        $player"
echo "window:        default size on a 1280x1024 Xvfb screen; $runs runs of $seconds s each way"
echo "load average:  $(cut -d' ' -f1-3 /proc/loadavg) at the start (other work raises the CPU figures)"
printf "%-7s %-4s %10s %10s %10s %8s %9s %6s\n" mode run "player ms" "Xvfb ms" "sum" "peak MB" \
  "late ms" empty
for run in $(seq "$runs"); do
  # The two ways in turn, so that a change in the machine's load falls on both.
  for mode in sound silent; do
    line=$(measure_once "$mode") || exit 2
    echo "$mode $line" >>"$work/results"
    read -r pm xm kb late empty <<<"$line"
    printf "%-7s %-4s %10s %10s %9.2f%% %8.1f %9s %6s\n" "$mode" "$run" "$pm" "$xm" \
      "$(awk -v t=$((pm + xm)) -v s="$seconds" 'BEGIN { print t / (s * 10) }')" \
      "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$late" "$empty"
  done
done
echo "load average:  $(cut -d' ' -f1-3 /proc/loadavg) at the end"

column() { awk -v m="$1" -v c="$2" '$1 == m { print $c }' "$work/results"; }
sum_column() { awk -v m="$1" '$1 == m { print $2 + $3 }' "$work/results"; }
echo
echo "least / median / most, as shares of one core:"
for mode in sound silent; do
  echo "  $mode: player $(column $mode 2 | summary share), Xvfb $(column $mode 3 | summary share)," \
    "sum $(sum_column $mode | summary share)"
done
echo "  sound queue empty (times per run, with sound): $(column sound 6 | summary count)"
echo "  latest frame late (ms): $(awk '{ print $5 }' "$work/results" | summary count)"
sum_median=$(sum_column sound | sort -g | awk -v s="$seconds" \
  '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
     printf "%.2f", m / (s * 10) }')
peak_mb=$(awk '{ if ($4 > p) p = $4 } END { printf "%.1f", p / 1024 }' "$work/results")
echo
echo "goal: player + X server with sound at most 1.5% of one core: median ${sum_median}%" \
  "$(awk -v v="$sum_median" 'BEGIN { print v <= 1.5 ? "(met)" : "(missed)" }')"
echo "goal: peak resident memory under 30 MB: ${peak_mb} MB" \
  "$(awk -v v="$peak_mb" 'BEGIN { print v < 30 ? "(met)" : "(missed)" }')"
exact="not checked (no test_host_sdl beside the player)"
tests=$(dirname "$player")/../tests/host_sdl/test_host_sdl
if [ -x "$tests" ]; then
  if "$tests" --gtest_filter='WindowImage.*' >"$work/tests.out" 2>&1; then
    exact="yes, frame by frame (WindowImage tests passed)"
  else
    exact="NO: $(grep -m1 -A2 'Failure' "$work/tests.out" | tr '\n' ' ')"
  fi
fi
echo "goal: the window's frames equal the frames drawn whole: $exact"
awk -v s="$sum_median" -v m="$peak_mb" 'BEGIN { exit !(s <= 1.5 && m < 30) }'
case "$exact" in NO:*) exit 1 ;; esac
