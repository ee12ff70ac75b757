#!/usr/bin/env bash
# Checks every tracked C++ file against .clang-format (clang-format 14, the
# Debian package clang-format) and names the files that differ. Exit 0 when
# all are formatted, 1 when any differs or the check cannot run.
# CLANG_FORMAT picks another clang-format binary.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

if [ -z "${CLANG_FORMAT:-}" ]; then
  CLANG_FORMAT=clang-format
  command -v clang-format-14 >/dev/null && CLANG_FORMAT=clang-format-14
fi
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check-format: $CLANG_FORMAT not found; install it (Debian package clang-format, or scripts/install-deps.sh)" >&2
  exit 1
fi
version=$("$CLANG_FORMAT" --version)
case "$version" in
  *"version 14."*) ;;
  *) echo "check-format: the tree is formatted with clang-format 14, this is: $version; results may differ" >&2 ;;
esac

if ! files=$(git ls-files -- '*.cpp' '*.h' 2>/dev/null); then
  echo "check-format: needs a git checkout to list the tracked files" >&2
  exit 1
fi

differ=()
total=0
while IFS= read -r f; do
  [ -n "$f" ] || continue
  total=$((total + 1))
  "$CLANG_FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done <<<"$files"

if [ ${#differ[@]} -eq 0 ]; then
  echo "check-format: all $total C++ files match .clang-format"
  exit 0
fi
echo "check-format: ${#differ[@]} of $total C++ files differ from .clang-format; to fix them:"
for f in "${differ[@]}"; do echo "  $CLANG_FORMAT -i $f"; done
exit 1
