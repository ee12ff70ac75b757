#!/usr/bin/env bash
# Makes docs/images/show.gif, the README's picture of the built-in show, with
# the project's own render: the first 8 s at 320x240. At the GIF's default
# 10 frames a second each GIF frame is 7 screens on, one entry further round
# the 3-entry chase than a whole number of laps, so the lights run forwards
# as in the show.
#
#   scripts/make-readme-gif.sh [PATH/TO/marquee-tool]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/default/apps/marquee-tool}
[ -x "$tool" ] || { echo "make-readme-gif: build marquee-tool first (./run.sh) or give its path" >&2; exit 2; }
"$tool" render --frames 560 --scale 1 --gif docs/images/show.gif
