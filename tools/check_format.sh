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

# One formatter process for the whole tree: --dry-run reports each place it
# would change and --Werror makes any such place a failure.
mapfile -d '' files < <(find coders codec accounts app tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
if ! report=$("$formatter" --style=file --dry-run --Werror "${files[@]}" 2>&1); then
  grep -oE '^[^:]+\.(cpp|h):' <<<"$report" | sort -u | sed -E "s/:$/: not formatted ($formatter -i)/" >&2
  exit 1
fi
echo "format: every source is formatted"
