#!/usr/bin/env bash
# Measures what the player costs the machine it plays on: the CPU time of
# the marquee process (all its threads, the sound thread too) and of the
# X server drawing its window (Xvfb), over the same window of time at the
# default window size, and their sum. The built-in show plays with sound
# (SDL's disk audio driver writing to /dev/null: the sound thread runs and
# takes the samples block by block as a card would, in blocks of the size
# asked for, as the PulseAudio and PipeWire drivers give them) and without
# (no audio driver: the show plays silently); each
# example of examples/ plays with sound, built into a standalone player by
# the marquee-tool beside the player. Where dosbox is installed, a small DOS
# program doing the built-in show's work a frame (bench/dosbox_workload/)
# runs in DOSBox under Xvfb, timed the same way, for the ratio of the two.
# Where the build has bench_window_floor, floors are timed too: an X
# client woken at every frame with the same sound device that fills one
# pixel a frame ("floor-0": what waking up 70 times a second with sound
# costs on this machine, whatever is drawn), and one that writes and copies
# as many pixels a frame as the built-in show changes ("floor-66300"), and
# as neon-tunnel does ("floor-270000").
# Each run starts a fresh Xvfb and program, and every run takes each show
# in turn, so that a change in the machine's load falls on all of them; the
# closing summary gives the least, the median and the most of the runs, the
# player's peak resident memory, how late the latest frame came and how
# often the sound queue ran dry.
#
#   scripts/measure_player.sh [--runs N] [--seconds S] [--no-examples]
#                             [--no-dosbox] [--against OTHER/marquee]
#                             [PATH/TO/marquee]
#
# --against plays the built-in show of another marquee program (an older
# build) with sound in every run too, and gives its ratio to this one's.
#
# Goals, with sound (the median of the runs): player plus X server at most
# 1.0% of one core for the built-in show and 1.5% for every example; DOSBox
# with its X server at least 4.2 times the built-in show's sum (the median
# of the runs' ratios); peak memory under 30 MB; each frame presented at its
# time (the latest a few ms late at most, from the player's own figures);
# and the window's frames equal to each frame drawn whole: the window's
# tests, run from the build beside the player when they are there.
#
# DOSBox runs as a user's would, with its own defaults but for
# machine=vgaonly and cycles=auto (its default, which gives a real-mode
# program 3,000 cycles a millisecond: what a user's DOSBox spends), in its
# default window; its configuration and home folder are temporary ones, so
# nothing of the user's is read or written. The DOS program is assembled
# with binutils (as, ld).
#
# Needs Xvfb (package xvfb); dosbox (package dosbox) for the ratio.
# Exits 1 when a goal is missed, 2 when nothing could be measured.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
}

runs=5
seconds=20
player=""
examples=yes
dosbox=yes
against=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --seconds) seconds=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --no-examples) examples=no; shift ;;
    --no-dosbox) dosbox=no; shift ;;
    --against) against=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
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
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "$player" ]; then
  for p in "$here"/build/default/apps/marquee "$here"/build/*/apps/marquee; do
    if [ -x "$p" ]; then player=$p; break; fi
  done
fi
if [ -z "$player" ] || [ ! -x "$player" ]; then
  echo "measure_player: no marquee program found; build it first or give its path" >&2
  exit 2
fi
if [ -n "$against" ] && [ ! -x "$against" ]; then
  echo "measure_player: --against $against is not a program" >&2
  exit 2
fi
# The floors: bench_window_floor from the build beside the player, where
# there is one, drawing no pixels, and as many changed pixels a frame as
# the built-in show and neon-tunnel (the most of the examples) change on
# average at the default window (bench_player_frame's figures for a
# 960-pixel-wide window).
floor=$(dirname "$player")/../bench/bench_window_floor
floor_pixels="0 66300"
[ "$examples" = yes ] && floor_pixels="$floor_pixels 270000"
if [ ! -x "$floor" ]; then
  echo "measure_player: no bench_window_floor in the build beside $player: no floor" >&2
  floor="" floor_pixels=""
fi
command -v Xvfb >/dev/null || { echo "measure_player: Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The shows: "NAME PROGRAM" lines, the built-in show first.
echo "builtin $player" >"$work/shows"
[ -n "$against" ] && echo "against $against" >>"$work/shows"
if [ "$examples" = yes ]; then
  tool=$(dirname "$player")/marquee-tool
  if [ ! -x "$tool" ]; then
    echo "measure_player: no marquee-tool beside $player: the examples are left out" >&2
  else
    for folder in "$here"/examples/*/; do
      [ -f "$folder/show.toml" ] || continue
      name=$(basename "$folder")
      if ! "$tool" build "$folder" --exe "$work/$name" -q 2>"$work/build.err"; then
        echo "measure_player: $name did not build: $(cat "$work/build.err")" >&2
        exit 2
      fi
      echo "$name $work/$name" >>"$work/shows"
    done
  fi
fi
if [ "$dosbox" = yes ]; then
  if ! command -v dosbox >/dev/null; then
    echo "measure_player: dosbox is missing (apt-get install dosbox): no DOSBox ratio" >&2
    dosbox=no
  elif ! { mkdir -p "$work/dos/c" "$work/dos/home" &&
           as --32 -o "$work/dos/frame_work.o" "$here/bench/dosbox_workload/frame_work.s" &&
           ld -m elf_i386 -Ttext=0x100 --oformat=binary -e start \
             -o "$work/dos/c/FRAME.COM" "$work/dos/frame_work.o"; } 2>"$work/as.err"; then
    echo "measure_player: the DOS program did not assemble (binutils):" \
      "$(cat "$work/as.err"); no DOSBox ratio" >&2
    dosbox=no
  else
    cat >"$work/dos/dosbox.conf" <<EOF
[dosbox]
machine=vgaonly
[cpu]
cycles=auto
[autoexec]
mount c "$work/dos/c"
c:
FRAME.COM
exit
EOF
  fi
fi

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

start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(head -n1 "$work/display" 2>/dev/null)"
  if [ "$display" = ":" ]; then
    echo "measure_player: Xvfb did not start: $(cat "$work/xvfb.err")" >&2
    return 1
  fi
}

stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

# CPU of the running program and of Xvfb over the window, after settle
# seconds: sets program_ms, xvfb_ms and peak_kb.
sample() {
  sleep "$1"
  local p0 x0 p1 x1
  p0=$(cpu_ns "$program_pid") x0=$(cpu_ns "$xvfb_pid")
  sleep "$seconds"
  p1=$(cpu_ns "$program_pid") x1=$(cpu_ns "$xvfb_pid")
  peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$program_pid/status")
  program_ms=$(( (p1 - p0) / 1000000 )) xvfb_ms=$(( (x1 - x0) / 1000000 ))
}

# One run of a player: "player_ms xvfb_ms peak_kb late_ms empty" on stdout.
# $1: the program; $2: "sound" or "silent".
measure_player() {
  local program=$1 mode=$2 driver status
  start_xvfb || return 1
  # A driver name SDL does not have opens no sound at all.
  if [ "$mode" = sound ]; then driver=disk; else driver=none; fi
  DISPLAY=$display SDL_AUDIODRIVER=$driver SDL_DISKAUDIOFILE=/dev/null MARQUEE_PLAYER_STATS=1 \
    "$program" >"$work/out" 2>"$work/err" &
  program_pid=$!
  # Past the start: window up, the first effect under way.
  sample 1
  kill -TERM "$program_pid"
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
  stop_xvfb
  if [ "$status" -ne 143 ]; then
    echo "measure_player: $program ended with status $status, not 143 for SIGTERM:" >&2
    cat "$work/err" >&2
    return 1
  fi
  if [ "$mode" = sound ] && grep -q "no sound" "$work/err"; then
    echo "measure_player: the disk audio driver did not open: $(grep "no sound" "$work/err")" >&2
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
  echo "$program_ms $xvfb_ms $peak_kb ${late:-?} ${empty:-?}"
}

# One run of the floor (bench_window_floor), in the same form: $@ its
# arguments.
measure_floor() {
  start_xvfb || return 1
  DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    "$floor" "$@" >"$work/out" 2>"$work/err" &
  program_pid=$!
  sample 1
  kill -TERM "$program_pid"
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  stop_xvfb
  if [ "$status" -ne 143 ]; then
    echo "measure_player: the floor ended with status $status:" "$(cat "$work/err")" >&2
    return 1
  fi
  echo "$program_ms $xvfb_ms $peak_kb - -"
}

# One run of DOSBox, in the same form (no frame or queue figures).
measure_dosbox() {
  start_xvfb || return 1
  HOME=$work/dos/home DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    dosbox -conf "$work/dos/dosbox.conf" >"$work/out" 2>"$work/err" &
  program_pid=$!
  # DOSBox takes longer to open its window and start the program.
  sample 2
  if ! kill -TERM "$program_pid" 2>/dev/null; then
    echo "measure_player: dosbox ended before its time was up:" >&2
    cat "$work/out" "$work/err" >&2
    return 1
  fi
  for _ in $(seq 30); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  stop_xvfb
  echo "$program_ms $xvfb_ms $peak_kb - -"
}

share() { awk -v t="$1" -v s="$seconds" 'BEGIN { printf "%.2f%%", t / (s * 10) }'; }

echo "player:        $player"
echo "shows:         $(cut -d' ' -f1 "$work/shows" | tr '\n' ' ')$([ "$dosbox" = yes ] && echo "and DOSBox")"
echo "window:        default size on a 1280x1024 Xvfb screen; $runs runs of $seconds s each"
echo "load average:  $(cut -d' ' -f1-3 /proc/loadavg) at the start (other work raises the CPU figures)"
printf "%-12s %-7s %-4s %10s %10s %8s %8s %9s %6s\n" show mode run "program ms" "Xvfb ms" sum \
  "peak MB" "late ms" empty
: >"$work/results"
for run in $(seq "$runs"); do
  while read -r name program; do
    modes=sound
    [ "$name" = builtin ] && modes="sound silent"
    for mode in $modes; do
      # A run that could not be measured (a display that would not open
      # on a busy machine) is tried once more.
      line=$(measure_player "$program" "$mode") || line=$(measure_player "$program" "$mode") ||
        exit 2
      echo "$name $mode $run $line" >>"$work/results"
    done
  done <"$work/shows"
  for pixels in $floor_pixels; do
    line=$(measure_floor --sound --pixels "$pixels") ||
      line=$(measure_floor --sound --pixels "$pixels") || exit 2
    echo "floor-$pixels sound $run $line" >>"$work/results"
  done
  if [ "$dosbox" = yes ]; then
    line=$(measure_dosbox) || line=$(measure_dosbox) || exit 2
    echo "dosbox sound $run $line" >>"$work/results"
  fi
  awk -v r="$run" '$3 == r' "$work/results" | while read -r name mode _ pm xm kb late empty; do
    printf "%-12s %-7s %-4s %10s %10s %8s %8.1f %9s %6s\n" "$name" "$mode" "$run" "$pm" "$xm" \
      "$(share $((pm + xm)))" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$late" "$empty"
  done
done
echo "load average:  $(cut -d' ' -f1-3 /proc/loadavg) at the end"

# "least / median / most" of the numbers on stdin, each as a share of one
# core over the window when $1 is "share".
summary() {
  sort -g | awk -v share="$1" -v s="$seconds" '
    { v[NR] = share == "share" ? $1 / (s * 10) : $1 }
    END {
      if (NR == 0) { print "-"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      f = share == "share" ? "%.2f%%" : share == "ratio" ? "%.2f" : "%g"
      printf f " / " f " / " f "\n", v[1], m, v[NR]
    }'
}
median() { summary "$1" | awk -F' / ' '{ sub(/%/, "", $2); print $2 }'; }
column() { awk -v n="$1" -v m="$2" -v c="$3" '$1 == n && $2 == m { print $c }' "$work/results"; }
sum_column() { awk -v n="$1" -v m="$2" '$1 == n && $2 == m { print $4 + $5 }' "$work/results"; }

echo
echo "least / median / most, as shares of one core:"
shows=$(cut -d' ' -f1 "$work/shows")
for pixels in $floor_pixels; do shows="$shows floor-$pixels"; done
[ "$dosbox" = yes ] && shows="$shows dosbox"
for name in $shows; do
  modes=sound
  [ "$name" = builtin ] && modes="sound silent"
  for mode in $modes; do
    printf "  %-12s %-6s program %s, Xvfb %s, sum %s\n" "$name" "$mode:" \
      "$(column "$name" "$mode" 4 | summary share)" "$(column "$name" "$mode" 5 | summary share)" \
      "$(sum_column "$name" "$mode" | summary share)"
  done
done
echo "  sound queue empty (times per run, with sound): $(awk '$2 == "sound" && $8 != "-" { print $8 }' "$work/results" | summary count)"
echo "  latest frame late (ms): $(awk '$7 != "-" { print $7 }' "$work/results" | summary count)"

# "(met)" or "(missed)" for value $1 against goal $2 by $3 (le, lt, ge); a
# miss is noted in a file, since each verdict runs in a subshell.
verdict() {
  if awk -v v="$1" -v g="$2" -v op="$3" \
    'BEGIN { exit !(op == "le" ? v <= g : op == "lt" ? v < g : v >= g) }'; then
    echo "(met)"
  else
    : >"$work/missed"
    echo "(missed)"
  fi
}
echo
builtin_median=$(sum_column builtin sound | median share)
echo "goal: the built-in show, player + X server with sound, at most 1.0% of one core:" \
  "median ${builtin_median}% $(verdict "$builtin_median" 1.0 le)"
if [ -n "$against" ]; then
  echo "the other program ($against) over this one, with sound (least / median / most of the" \
    "runs): $(paste <(sum_column against sound) <(sum_column builtin sound) |
      awk '$2 > 0 { print $1 / $2 }' | summary ratio)"
fi
for name in $(cut -d' ' -f1 "$work/shows" | tail -n +2 | grep -vx against); do
  m=$(sum_column "$name" sound | median share)
  echo "goal: $name at most 1.5% of one core: median ${m}% $(verdict "$m" 1.5 le)"
done
if [ "$dosbox" = yes ]; then
  # Run by run: DOSBox's sum over the built-in show's sum with sound.
  ratios=$(paste <(sum_column dosbox sound) <(sum_column builtin sound) |
    awk '$2 > 0 { print $1 / $2 }')
  ratio=$(summary ratio <<<"$ratios")
  ratio_median=$(median ratio <<<"$ratios")
  echo "goal: DOSBox at least 4.2 times the built-in show (least / median / most of the runs):" \
    "$ratio $(verdict "$ratio_median" 4.2 ge)"
fi
if [ -n "$floor" ]; then
  # Run by run: each show over the floor that draws as many pixels.
  for pair in builtin:66300 neon-tunnel:270000; do
    name=${pair%%:*} pixels=${pair#*:}
    grep -q "^$name sound " "$work/results" || continue
    echo "$name over floor-$pixels, with sound (least / median / most of the runs):" \
      "$(paste <(sum_column "$name" sound) <(sum_column "floor-$pixels" sound) |
        awk '$2 > 0 { print $1 / $2 }' | summary ratio)"
  done
fi
peak_mb=$(awk '$1 != "dosbox" && $1 !~ /^floor/ { if ($6 > p) p = $6 } END { printf "%.1f", p / 1024 }' "$work/results")
echo "goal: peak resident memory under 30 MB: ${peak_mb} MB $(verdict "$peak_mb" 30 lt)"
exact="not checked (no test_host_sdl beside the player)"
tests=$(dirname "$player")/../tests/host_sdl/test_host_sdl
if [ -x "$tests" ]; then
  if "$tests" --gtest_filter='WindowImage.*' >"$work/tests.out" 2>&1; then
    exact="yes, frame by frame (WindowImage tests passed)"
  else
    exact="NO: $(grep -m1 -A2 'Failure' "$work/tests.out" | tr '\n' ' ')"
    : >"$work/missed"
  fi
fi
echo "goal: the window's frames equal the frames drawn whole: $exact"
[ ! -e "$work/missed" ]
