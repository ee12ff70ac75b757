#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine and runs every check: the
# formatting of the C++ files, the web player (the web preset, which the
# native builds embed), then for each preset (default, and asan: the
# address and undefined-behaviour sanitizers) a build with warnings as
# errors and every test (unit, whole-show, conformance), and then a short
# run of every fuzz target (scripts/fuzz-smoke.sh). Build and test
# output go to logs under build/; a failed build is printed in full and a
# failed test with its output. Ends with one summary line and exits 1 when
# anything failed. MARQUEE_JOBS sets the build's and the tests' jobs.
set -uo pipefail
cd "$(dirname "$0")" || exit 1
scripts/install-deps.sh || exit 1
jobs=${MARQUEE_JOBS:-$(nproc)}
mkdir -p build
start=$SECONDS
failed=0
results=()

if scripts/check-format.sh; then
  results+=("format ok")
else
  results+=("format check FAILED")
  failed=1
fi

# The web player first: the native presets embed what it builds. npm ci
# installs the browser driver its end-to-end test uses.
web_log=build/test-web-build.log
echo "test.sh: web: building (log: $web_log)"
if { (cd web && npm ci --no-audit --no-fund) &&
  cmake --preset web -DMARQUEE_WERROR=ON &&
  cmake --build --preset web -j"$jobs"; } >"$web_log" 2>&1; then
  results+=("web build ok")
else
  cat "$web_log"
  echo "test.sh: web: the build failed; its output is above (log: $web_log)"
  results+=("web build FAILED")
  failed=1
fi

for preset in default asan; do
  build_log=build/test-$preset-build.log
  test_log=build/test-$preset-ctest.log
  echo "test.sh: $preset: building (log: $build_log)"
  if ! { cmake --preset "$preset" -DMARQUEE_WERROR=ON &&
    cmake --build --preset "$preset" -j"$jobs"; } >"$build_log" 2>&1; then
    cat "$build_log"
    echo "test.sh: $preset: the build failed; its output is above (log: $build_log)"
    results+=("$preset build FAILED")
    failed=1
    continue
  fi
  echo "test.sh: $preset: testing (log: $test_log)"
  ctest --preset "$preset" -j"$jobs" --no-tests=error >"$test_log" 2>&1
  status=$?
  # "97% tests passed, 6 tests failed out of 203"; skipped tests count as passed.
  counts=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$test_log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$counts")
  bad=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$counts")
  skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$test_log")
  if [ -z "$counts" ]; then
    cat "$test_log"
    results+=("$preset tests did not run")
    failed=1
    continue
  fi
  line="$preset $((total - bad - skipped)) passed, $bad failed"
  [ "$skipped" -gt 0 ] && line+=", $skipped skipped"
  if [ "$status" -ne 0 ] || [ "$bad" -ne 0 ]; then
    # Every line but those of tests that started or passed: the failures
    # with their output, the skips and the totals.
    grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$test_log"
    [ "$bad" -eq 0 ] && line+=" (ctest exited $status)"
    failed=1
  fi
  results+=("$line")
done

# Every fuzz target for a short run (about a minute in all).
echo "test.sh: fuzz: building and running every target (logs: build/fuzz-work/)"
if MARQUEE_JOBS=$jobs scripts/fuzz-smoke.sh; then
  results+=("fuzz smoke ok")
else
  results+=("fuzz smoke FAILED")
  failed=1
fi

elapsed=$((SECONDS - start))
printf -v summary '%s; ' "${results[@]}"
verdict=passed
[ "$failed" -ne 0 ] && verdict=FAILED
echo "test.sh: $verdict: $summary$((elapsed / 60)) min $((elapsed % 60)) s (logs: build/test-*.log)"
exit "$failed"
