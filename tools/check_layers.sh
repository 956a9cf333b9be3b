#!/usr/bin/env bash
# Fails when a source includes a header from a layer above its own:
#   coders/    includes nothing outside coders/
#   codec/     includes neither app/ nor accounts/
#   accounts/  does not include app/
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

if [[ $status == 0 ]]; then
  echo "layers: no include runs up a layer"
fi
exit "$status"
