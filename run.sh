#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds the two programs and
# starts the built-in show in a window. Without a display it renders the
# show headless into out/show.gif and out/show.mp4. The build's output goes to build/run.log and is
# shown only when the build fails. MARQUEE_JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=${MARQUEE_JOBS:-$(nproc)}
log=build/run.log
mkdir -p build
start=$SECONDS

build() {
  cmake --preset default || return
  # The window player is built where SDL 2 was found.
  local targets=(marquee-tool) listed
  listed=$(cmake --build --preset default --target help) || return
  grep -qw marquee_player <<<"$listed" && targets+=(marquee_player)
  cmake --build --preset default -j"$jobs" --target "${targets[@]}"
}
if ! build >"$log" 2>&1; then
  cat "$log"
  echo "marquee: the build failed after $((SECONDS - start)) s; its output is above (log: $log)" >&2
  exit 1
fi
built="marquee: built in $((SECONDS - start)) s (log: $log)"

if [ -x build/default/apps/marquee ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo "$built; playing the built-in show in a window (any key ends it)"
  exec build/default/apps/marquee
fi
if [ -x build/default/apps/marquee ]; then
  why="no display"
else
  why="no window player in this build (SDL 2 not found)"
fi
mkdir -p out
# 800 frames at 70 Hz are 11.4 s of the show; the key at frame 490 (7 s) ends
# it. The GIF runs at 10 frames a second, where the sign's chase runs forwards.
tool=build/default/apps/marquee-tool
if ! { "$tool" render --frames 800 --key-at 490 -q --gif out/show.gif --fps 10 --scale 1 &&
  "$tool" render --frames 800 --key-at 490 -q --video out/show.mp4; }; then
  echo "$built; $why, and rendering the built-in show headless failed" >&2
  exit 1
fi
echo "$built; $why, so rendered the built-in show headless (a key at 7 s ends it):" \
  "out/show.gif and out/show.mp4 open in any viewer or browser"
