#!/usr/bin/env bash
# Writes cmake/link_groups.cmake: for each library of VANDREL_GROUPED_LIBRARIES,
# the files that every program and test of a build links together or not at
# all. Those files may share a translation unit (an archive member) without
# any link pulling in more than before. Run it on a complete build after adding
# files or changing which tests pair a module with a fake; a file the table
# does not name is compiled alone until then.
# Usage: scripts/link-groups.sh [build dir, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

libs=$(sed -n '/^set(VANDREL_GROUPED_LIBRARIES/,/)/p' cmake/VandrelTargets.cmake |
       tr ' ()' '\n\n\n' | grep '^vandrel_' || true)
[ -n "$libs" ] || { echo "no VANDREL_GROUPED_LIBRARIES in cmake/VandrelTargets.cmake" >&2; exit 1; }

# Every link of the build, run again into the scratch folder with lld's list of
# the archive members it pulled and why.
n=0
while IFS= read -r cmd; do
  cmd=${cmd#: && }
  cmd=${cmd%% && *}
  out=$(sed -E 's/.* -o ([^ ]+) .*/\1/' <<<"$cmd")
  n=$((n + 1))
  cmd=${cmd/ -o $out / -o $work/$n.bin }
  (cd "$build" && eval "$cmd -Wl,--why-extract=$work/$n.why" >/dev/null 2>&1) ||
    { echo "link of $out failed; build the tree first" >&2; exit 1; }
  rm -f "$work/$n.bin"
done < <(cd "$build" && ninja -t commands | grep -- '-fuse-ld=lld' | grep -v -- ' -c ')
[ "$n" -gt 0 ] || { echo "no lld links found in $build" >&2; exit 1; }

# Archive member -> source files: a batch stands for the files it includes.
for lib in $libs; do
  objdir=$(find "$build" -type d -path "*/CMakeFiles/$lib.dir" | head -1)
  [ -n "$objdir" ] || continue
  archive=$(find "$build" -name "lib$lib.a" | head -1)
  for member in $(ar t "$archive"); do
    if [[ $member == unity_* ]]; then
      sed -n 's/^#include "\(.*\)"$/\1/p' "$objdir/Unity/${member%.o}" |
        sed "s|^$root/||" | sed "s|^|$lib $(basename "$archive")($member) |"
    else
      # An object's path below the target's folder is its source's path below
      # the folder of the CMake file that made the target.
      obj=$(find "$objdir" -name "$member" | head -1)
      srcdir=$(dirname "$(dirname "${objdir#"$build"/}")")
      src=$(realpath -m --relative-to=. "$srcdir/${obj#"$objdir"/}")
      echo "$lib $(basename "$archive")($member) ${src%.o}"
    fi
  done
done > "$work/members"

# The links that pulled each member, then the files grouped by those links.
for f in "$work"/*.why; do
  awk -F'\t' -v link="$(basename "$f" .why)" 'NR > 1 { sub(/.*\//, "", $2); print $2 "\t" link }' "$f"
done | sort -u > "$work/pulls"

{
  echo "# Written by scripts/link-groups.sh: files of a library that every program and"
  echo "# test links together or not at all (see VANDREL_GROUPED_LIBRARIES in cmake/VandrelTargets.cmake)."
  awk -v OFS='\t' '
    FNR == NR { links[$1] = links[$1] " " $2; next }
    { print $1, ($2 in links ? links[$2] : " none"), $3 }
  ' "$work/pulls" "$work/members" | sort -t$'\t' -k1,1 -k2,2 -k3,3 |
  awk -F'\t' '
    # A file alone needs no line: a file the table does not name is compiled alone.
    function flush() { if (files > 1) print line ")"; line = ""; files = 0 }
    $1 != lib || $2 != sig { flush(); lib = $1; sig = $2; line = "vandrel_link_group(" lib; width = length(line) }
    {
      if (width + length($3) > 110) { line = line "\n   "; width = 3 }
      line = line " " $3; width += length($3) + 1; files++
    }
    END { flush() }
  '
} > "$work/link_groups.cmake"
mv "$work/link_groups.cmake" cmake/link_groups.cmake.tmp
mv cmake/link_groups.cmake.tmp cmake/link_groups.cmake
echo "cmake/link_groups.cmake: $(grep -c '^vandrel_link_group' cmake/link_groups.cmake) groups from $n links"
