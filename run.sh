#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine: installs the packages that
# are missing, builds the web player, the two programs and their manual
# pages, installs them under ~/.local, and starts the built-in show in a
# window. Without a display it renders the show headless into out/show.gif
# and out/show.mp4 instead. Everything goes to build/run.log, which is
# shown only when a step fails; the one line at the end says what was done.
#
#   PREFIX=DIR              install under DIR instead; PREFIX=none installs nothing
#   MARQUEE_JOBS=N          the build's jobs (default: every core)
#   MARQUEE_WEB_PLAYER_DIR=DIR
#                           embed the web player built in DIR (the web
#                           preset's build/web/web) instead of building it
set -euo pipefail
# The prefix as given, taken from where run.sh was started.
prefix=${PREFIX:-$HOME/.local}
if [ "$prefix" != none ] && [ "${prefix#/}" = "$prefix" ]; then
  prefix=$PWD/$prefix
fi
web_dir=${MARQUEE_WEB_PLAYER_DIR:-}
if [ -n "$web_dir" ] && [ "${web_dir#/}" = "$web_dir" ]; then
  web_dir=$PWD/$web_dir
fi
cd "$(dirname "$0")"
jobs=${MARQUEE_JOBS:-$(nproc)}
log=build/run.log
mkdir -p build
: >"$log"
start=$SECONDS

fail() {
  cat "$log"
  echo "marquee: $1 after $((SECONDS - start)) s; its output is above (log: $log)" >&2
  exit 1
}

scripts/install-deps.sh >>"$log" 2>&1 || fail "installing the packages failed"

build() {
  # The web player first: the native build embeds the one it finds.
  if [ -z "$web_dir" ]; then
    cmake --preset web && cmake --build --preset web -j"$jobs" || return
    web_dir=$PWD/build/web/web
  fi
  local part
  for part in page.html marquee_web.js marquee_web.wasm page.js audio_worklet.js; do
    [ -f "$web_dir/$part" ] || { echo "run.sh: no $part in $web_dir: no web player to embed"; return 1; }
  done
  cmake --preset default -DMARQUEE_WEB_PLAYER_DIR="$web_dir" || return
  # What the README's commands use: marquee-tool, its manual pages, and the
  # window player where SDL 2 was found.
  local targets=(marquee-tool manuals) listed
  listed=$(cmake --build --preset default --target help) || return
  grep -qw marquee_player <<<"$listed" && targets+=(marquee_player)
  cmake --build --preset default -j"$jobs" --target "${targets[@]}"
}
build >>"$log" 2>&1 || fail "the build failed"

# ~/.local for $HOME/.local, as people write it.
# shellcheck disable=SC2088 # the tilde is shown, not expanded
shown() {
  case $1 in
    "$HOME"/*) echo "~/${1#"$HOME"/}" ;;
    *) echo "$1" ;;
  esac
}
path_line=
if [ "$prefix" = none ]; then
  done_what="built in $((SECONDS - start)) s, installed nothing (PREFIX=none)"
else
  cmake --install build/default --prefix "$prefix" >>"$log" 2>&1 ||
    fail "installing under $prefix failed"
  done_what="built in $((SECONDS - start)) s and installed under $(shown "$prefix")"
  case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *)
      bin="\$HOME/${prefix#"$HOME"/}/bin"
      [ "${prefix#"$HOME"/}" = "$prefix" ] && bin=$prefix/bin
      path_line="marquee: $(shown "$prefix/bin") is not on your PATH; this line puts it there:"
      path_line+=" export PATH=\"$bin:\$PATH\""
      ;;
  esac
fi
done_what+=" (log: $log)"

if [ -x build/default/apps/marquee ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo "marquee: $done_what; playing the built-in show in a window (any key ends it)"
  [ -n "$path_line" ] && echo "$path_line"
  exec build/default/apps/marquee
fi
if [ -x build/default/apps/marquee ]; then
  why="no display"
else
  why="no window player in this build (SDL 2 not found)"
fi
mkdir -p out
# 800 frames at 70 Hz are 11.4 s of the show; the key at frame 490 (7 s) ends
# it. The GIF is made at its defaults, 640x480 at 10 frames a second, where the
# sign's chase runs forwards.
tool=build/default/apps/marquee-tool
if ! { "$tool" render --frames 800 --key-at 490 -q --gif out/show.gif &&
  "$tool" render --frames 800 --key-at 490 -q --video out/show.mp4; } >>"$log" 2>&1; then
  fail "$why; rendering the built-in show headless failed"
fi
echo "marquee: $done_what; $why, so rendered the built-in show headless (a key at 7 s ends" \
  "it): out/show.gif and out/show.mp4 open in any viewer or browser"
[ -n "$path_line" ] && echo "$path_line"
exit 0
