#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, each from a copy of its
# seed corpus (so that nothing is written into the tree), all at once, and
# prints the executions of each. A crash, a leak, a time-out or an exhausted
# memory limit fails the run; the input that caused it is kept in
# <build>/fuzz-artifacts/ and printed in hexadecimal.
#
#   fuzz/run.sh <build folder> [seconds per target]
set -euo pipefail

build=$(realpath "$1")
seconds=${2:-30}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

targets=()
for corpus in "$here"/corpus/*/; do
  name=$(basename "$corpus")
  [ -x "$build/fuzz/fuzz_$name" ] || { echo "fuzz_$name is not built in $build" >&2; exit 1; }
  targets+=("$name")
  cp -r "$corpus" "$work/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1 &
  echo "$name $!" >>"$work/pids"
done

failed=0
printf '%-16s %12s %12s %8s\n' target executions "exec/s" result
while read -r name pid; do
  status=0
  wait "$pid" || status=$?
  log="$work/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED ($status)"
    failed=1
  fi
  printf '%-16s %12s %12s %8s\n' "$name" "${runs:-?}" "${rate:-?}" "$result"
done <"$work/pids"

if [ "$failed" -ne 0 ]; then
  for name in "${targets[@]}"; do
    found=("$work/$name"-*)
    if [ ! -e "${found[0]}" ]; then
      grep -q '^stat::number_of_executed_units' "$work/$name.log" || { echo "---- fuzz_$name"; tail -20 "$work/$name.log"; }
      continue
    fi
    echo "---- fuzz_$name"
    grep -E 'ERROR|invariant broken|runtime error|SUMMARY|^ *#[0-9]+ ' "$work/$name.log" | head -40 || true
    for input in "${found[@]}"; do
      cp "$input" "$artifacts/"
      echo "input $(basename "$input") ($(stat -c %s "$input") bytes), kept in $artifacts:"
      od -An -tx1 -v "$input" | head -20
    done
  done
  exit 1
fi
