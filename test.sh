#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds Marquee and runs every
# test: the unit and whole-show tests and the conformance cases, then the
# same tests again under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" -DMARQUEE_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j"$jobs"
done
