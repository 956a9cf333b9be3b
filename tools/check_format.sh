#!/usr/bin/env bash
# Fails when a C++ source or header of the tree differs from what the
# project's .clang-format makes of it, and names each such file.
# Usage: tools/check_format.sh [source root]   (default: the root of this tree)
# CLANG_FORMAT overrides the formatter (default: clang-format).
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
  echo "format: $formatter is not installed" >&2
  exit 1
fi

status=0
while IFS= read -r -d '' file; do
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    echo "$file: not formatted ($formatter -i $file)" >&2
    status=1
  fi
done < <(find coders codec accounts app tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

if [[ $status == 0 ]]; then
  echo "format: every source is formatted"
fi
exit "$status"
