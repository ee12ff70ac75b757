#!/usr/bin/env bash
# Writes the SHA-256 of every frame dump, speaker log, standard output and
# WAV of 26 headless runs: the built-in show five ways, each conformance
# show two ways and each example once. Run it before and after a change
# that must not change a byte of any show, and compare the two lists:
#
#   scripts/show-digests.sh > before.txt   # on the old tree
#   scripts/show-digests.sh > after.txt    # on the new one
#   diff before.txt after.txt
#
# MARQUEE_TOOL names the marquee-tool to run (default: the default build's).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${MARQUEE_TOOL:-build/default/apps/marquee-tool}
[ -x "$tool" ] || { echo "show-digests: no $tool; build first (cmake --build --preset default)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: NAME SOURCE ARGS... ; SOURCE empty for the built-in show.
run() {
  local name=$1 source=$2
  shift 2
  local out=$work/$name
  "$tool" render ${source:+"$source"} "$@" -q --dump "$out.dump" --speaker-log "$out.speaker" \
    --stdout "$out.stdout" --wav "$out.wav"
  for kind in dump speaker stdout wav; do
    printf '%s  %s.%s\n' "$(sha256sum <"$out.$kind" | cut -d' ' -f1)" "$name" "$kind"
  done
  rm -f "$out".*
}

# The built-in show: through each closing stage, with no key, a key before
# the start, and a BIOS count near midnight.
run builtin-key400 "" --frames 700 --key-at 400
run builtin-key40 "" --frames 600 --key-at 40
run builtin-key0 "" --frames 500 --key-at 0
run builtin-nokey "" --frames 900
run builtin-midnight "" --frames 700 --key-at 300 --bios-ticks 1573000

# Each conformance show with its own arguments, and again with a key late
# in the main loop.
while IFS=$'\t' read -r name args; do
  # shellcheck disable=SC2086
  run "$name" "tests/conformance/$name.mqp" $args
  run "$name-late" "tests/conformance/$name.mqp" --frames 1200 --key-at 800
done < <(python3 -c '
import json
for c in json.load(open("tests/conformance/cases.json")):
    print(c["name"] + "\t" + " ".join(c["args"]))
')

for example in examples/*/; do
  name=$(basename "$example")
  # build's line of what it wrote is not wanted here; its errors are.
  "$tool" build "$example" -o "$work/$name.mqp" 2>"$work/build.err" || { cat "$work/build.err" >&2; exit 1; }
  run "example-$name" "$work/$name.mqp" --frames 900 --key-at 600
done
