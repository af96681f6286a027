#!/usr/bin/env bash
# Writes cmake/startup_order.txt: the functions of the runtime that a short run
# executes (start-up, boot to the first VBlank, the summary, shut-down), which
# the programs' link (lld's symbol ordering) puts first in their code, then the
# small zero-initialised variables (under 4 KiB) and the marker after them,
# which the link puts first in their storage. Starting then faults in a few
# dozen contiguous pages of code instead of pages all over the image, and
# commits the small variables in one call.
# The list comes from running the runner once under callgrind on the demo;
# generated guest code is left where it is (it differs between programs).
# Run it on a release build after large changes to the start-up; a function
# the list misses is only placed with the rest of the code.
# Usage: scripts/startup-order.sh [build dir, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runner="$build/guestrun"
for f in "$runner" "$build/guest/bios/vandrel_bios.rom" "$build/guest/demo/demo.exe"; do
    [ -e "$f" ] || { echo "missing $f: build guestrun first" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

# Reports land in the working directory: run in the scratch folder.
(cd "$work" && valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/run.cg" \
    "$runner" --bios "$build/guest/bios/vandrel_bios.rom" --exe "$build/guest/demo/demo.exe" \
    --frames 36000 --max-cycles 1 --summary "$work/summary.json" >"$work/log.txt" 2>&1) ||
    { cat "$work/log.txt" >&2; exit 1; }

# Functions with any cost that the runner defines, without the generated code
# (func_XXXXXXXX, the BIOS's <prefix>_func_XXXXXXXX and dispatchers) and
# callgrind's recursion marks.
nm --defined-only "$runner" | awk '$2 ~ /^[tTwWi]$/ {print $3}' | LC_ALL=C sort -u >"$work/defined.txt"
callgrind_annotate --threshold=100 "$work/run.cg" |
    sed -n "s|^ *[0-9,]* ([ 0-9.]*%)  ???:\([^ ']*\)[^ ]* \[.*\]\$|\1|p" |
    grep -Ev 'func_[0-9A-F]{8}|_psx_dispatch' | LC_ALL=C sort -u |
    LC_ALL=C comm -12 - "$work/defined.txt" >"$work/functions.txt"
count=$(wc -l <"$work/functions.txt")
[ "$count" -gt 100 ] || { echo "only $count functions found" >&2; exit 1; }

nm -S --defined-only "$runner" | awk '$3 ~ /^[bB]$/ && $2 ~ /^0000000000000/ {print $4}' |
    grep -v '^platform_small_statics_marker$' | LC_ALL=C sort -u >"$work/small_statics.txt"
out="$root/cmake/startup_order.txt"
{ cat "$work/functions.txt" "$work/small_statics.txt"; echo platform_small_statics_marker; } >"$out.tmp"
mv "$out.tmp" "$out"
echo "$count functions and $(wc -l <"$work/small_statics.txt") small variables in cmake/startup_order.txt"
