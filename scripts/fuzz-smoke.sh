#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang with the address,
# undefined-behaviour and fuzzer sanitizers) and runs each for a short
# while: about a minute in all, shared evenly. Every fuzz/NAME.cpp is a
# target fuzz_NAME; it starts from a copy of fuzz/corpus/NAME/ in
# build/fuzz-work/NAME/, so the committed seeds never change, and uses
# fuzz/NAME.dict when there is one, and the max_len of fuzz/NAME.options
# (libFuzzer's own format) when that names one. Prints one line per target and exits 1
# when a build fails or any target crashes, leaks, times out or trips a
# sanitizer; the reproducer and the log are named in that target's line.
#
# MARQUEE_FUZZ_SECONDS sets the total time (default 60), MARQUEE_JOBS the
# build's jobs.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
total_seconds=${MARQUEE_FUZZ_SECONDS:-60}
jobs=${MARQUEE_JOBS:-$(nproc)}
work=build/fuzz-work
mkdir -p "$work"

names=()
for source in fuzz/*.cpp; do
  [ -e "$source" ] || continue
  name=$(basename "$source" .cpp)
  names+=("$name")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz-smoke: no targets in fuzz/"
  exit 1
fi

build_log=$work/build.log
targets=("${names[@]/#/fuzz_}")
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j"$jobs" --target "${targets[@]}"; } \
  >"$build_log" 2>&1; then
  tail -n 40 "$build_log"
  echo "fuzz-smoke: the build failed; its output is above (log: $build_log)"
  exit 1
fi

seconds=$((total_seconds / ${#names[@]}))
[ "$seconds" -lt 2 ] && seconds=2
failed=0
for name in "${names[@]}"; do
  corpus=$work/$name/corpus
  log=$work/$name/log
  rm -rf "${work:?}/$name"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -R "fuzz/corpus/$name/." "$corpus/"
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$work/$name/")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  max_len=$(sed -nE 's/^max_len *= *([0-9]+) *$/\1/p' "fuzz/$name.options" 2>/dev/null | tail -n 1)
  [ -n "$max_len" ] && options+=(-max_len="$max_len")
  build/fuzz/fuzz/"fuzz_$name" "${options[@]}" "$corpus" >"$log" 2>&1
  status=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz-smoke: $name: ${runs:-0} runs in $seconds s, no crash"
  else
    failed=1
    artifact=$(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$log" | tail -n 1)
    grep -E 'ERROR|SUMMARY|==[0-9]+==' "$log" | head -n 5
    echo "fuzz-smoke: $name: FAILED (exit $status) after ${runs:-?} runs;" \
      "reproducer: ${artifact:-none written}; log: $log"
  fi
done
exit "$failed"
