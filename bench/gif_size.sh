#!/usr/bin/env bash
# The size and the time of render --gif against ffmpeg's own GIF route on
# the same frames: the frames rendered lossless (--video .mkv, FFV1 RGB, at
# the same rate and size), then ffmpeg's palettegen and paletteuse with
# their defaults. Prints each GIF's bytes and each route's wall seconds,
# min/median/max over RUNS runs, with the load average before and after.
#
#   bench/gif_size.sh [--frames N] [--fps F] [--scale S] [--runs R] [--tool PATH]
#
# Defaults: the built-in show's first 6 s (420 frames) at 50 fps, 640x480,
# 5 runs. Needs ffmpeg. Works in a private temporary folder, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=420 fps=50 scale=2 runs=5 tool=build/default/apps/marquee-tool
while [ $# -gt 0 ]; do
  case $1 in
    --frames) frames=$2 ;;
    --fps) fps=$2 ;;
    --scale) scale=$2 ;;
    --runs) runs=$2 ;;
    --tool) tool=$2 ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "gif_size: unknown option '$1'; see bench/gif_size.sh --help" >&2; exit 2 ;;
  esac
  [ $# -ge 2 ] || { echo "gif_size: $1 needs a value" >&2; exit 2; }
  shift 2
done
for n in "$frames" "$fps" "$scale" "$runs"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "gif_size: '$n' is not a whole number from 1" >&2; exit 2; }
done
[ -x "$tool" ] || { echo "gif_size: no marquee-tool at $tool; build it or give --tool PATH" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "gif_size: ffmpeg is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
render=("$tool" render --frames "$frames" --fps "$fps" --scale "$scale" -q)
ffmpeg_gif=(ffmpeg -v error -y -i "$work/frames.mkv" -an
  -filter_complex '[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse' "$work/ffmpeg.gif")

now() { date +%s.%N; }
# min/median/max of the numbers on standard input, to 3 decimals.
spread() { sort -g | awk '{v[NR]=$1} END {printf "%.3f/%.3f/%.3f", v[1], v[int((NR+1)/2)], v[NR]}'; }

: >"$work/ours" && : >"$work/route" && : >"$work/ffmpeg"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < runs; ++i)); do
  t0=$(now)
  "${render[@]}" --gif "$work/ours.gif"
  t1=$(now)
  "${render[@]}" --video "$work/frames.mkv"
  t2=$(now)
  "${ffmpeg_gif[@]}"
  t3=$(now)
  echo "$t1 - $t0" | bc >>"$work/ours"
  echo "$t3 - $t1" | bc >>"$work/route"
  echo "$t3 - $t2" | bc >>"$work/ffmpeg"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
ours=$(stat -c %s "$work/ours.gif") theirs=$(stat -c %s "$work/ffmpeg.gif")
printf '%s frames at %s fps, %sx%s, %s runs (wall seconds min/median/max)\n' \
  "$frames" "$fps" $((scale * 320)) $((scale * 240)) "$runs"
printf '  render --gif:                 %10d bytes  %s s\n' "$ours" "$(spread <"$work/ours")"
printf '  ffmpeg palettegen/paletteuse: %10d bytes  %s s (with the .mkv render: %s s)\n' \
  "$theirs" "$(spread <"$work/ffmpeg")" "$(spread <"$work/route")"
awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "  size, render --gif / ffmpeg: %.3f\n", a / b}'
