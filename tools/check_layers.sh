#!/usr/bin/env bash
# Fails when a source includes a header from a layer above its own:
#   coders/    includes nothing outside coders/
#   codec/     includes neither app/ nor accounts/
#   accounts/  does not include app/
# and when the includes form a circle of files, a header and its source
# counted as one file (coders/huffman.h and coders/huffman.cpp are one).
# Usage: tools/check_layers.sh [source root]   (default: the root of this tree)
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# The folders that each folder may not include from.
declare -A forbidden=(
  [coders]="ANY"
  [codec]="app accounts"
  [accounts]="app"
)

status=0
for folder in coders codec accounts; do
  [[ -d $folder ]] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=${rest#*:}
    target=${target#*\"}
    target=${target%%\"*}
    # A path that climbs out of the folder names its folder after the "../".
    while [[ $target == ../* ]]; do target=${target#../}; done
    [[ $target == */* ]] || continue  # a header of the same folder
    top=${target%%/*}
    [[ $top == "$folder" ]] && continue
    for banned in ${forbidden[$folder]}; do
      if [[ $banned == ANY || $banned == "$top" ]]; then
        echo "$file:$line: $folder/ may not include $target" >&2
        status=1
      fi
    done
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$folder" || true)
done

# Every include as an edge between two files, each named without its
# extension; tsort fails on a circle and names the files on it.
edges=$(
  grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' coders codec accounts app 2>/dev/null |
    while IFS= read -r hit; do
      file=${hit%%:*}
      target=${hit#*\"}
      target=${target%%\"*}
      [[ $target == */* ]] || target=$(dirname "$file")/$target
      from=${file%.*}
      to=${target%.*}
      [[ $from == "$to" ]] || echo "$from $to"
    done
)
if ! circle=$(tsort <<<"$edges" 2>&1 >/dev/null) || [[ -n $circle ]]; then
  echo "a circle of includes:" >&2
  echo "$circle" >&2
  status=1
fi

if [[ $status == 0 ]]; then
  echo "layers: no include runs up a layer, no circle of includes"
fi
exit "$status"
