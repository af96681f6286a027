#!/usr/bin/env bash
# Runs every test executable whole, all its cases in one process (ctest runs
# each case in a process of its own), and lists the executables that fail so:
# a case that passes alone but not after its neighbours leaks state.
# Environment variants run as whole suites with their environment.
# Usage: scripts/test-whole.sh [build-dir] [jobs]
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
jobs="${2:-$(nproc)}"
manifest="$build/test_manifest.txt"
if [ ! -f "$manifest" ]; then
  echo "test-whole: $manifest is missing (configure $build first)" >&2
  exit 2
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() { # <line number> <executable> <filter> <VANDREL_TEST_ENV>
  local n=$1 exe=$2 filter=$3 env=$4
  [ -x "$exe" ] || { echo "not built: $exe" > "$logs/$n.skip"; return; }
  if ! (cd "$(dirname "$exe")" && VANDREL_TEST_ENV="$env" timeout 600 "$exe" --gtest_filter="$filter" \
        --gtest_brief=1) > "$logs/$n.log" 2>&1; then
    echo "$(basename "$exe") --gtest_filter=$filter${env:+ VANDREL_TEST_ENV=$env}" > "$logs/$n.fail"
  fi
}
export -f run_one
export logs

n=0
while IFS=$'\t' read -r exe filter env; do
  [ -n "$exe" ] || continue
  n=$((n + 1))
  printf '%s\0%s\0%s\0%s\0' "$n" "$exe" "$filter" "$env"
done < "$manifest" | xargs -0 -n 4 -P "$jobs" bash -c 'run_one "$@"' _
n=$(grep -c . "$manifest")

cat "$logs"/*.skip 2>/dev/null
failed=0
for f in "$logs"/*.fail; do
  [ -e "$f" ] || continue
  failed=$((failed + 1))
  echo "FAILED: $(cat "$f")"
  grep -E '^\[  FAILED  \]' "${f%.fail}.log" | sed 's/^/    /' | sort -u
done
echo "$((n - failed)) passed, $failed failed (executables run whole)"
[ "$failed" -eq 0 ]
