#!/usr/bin/env bash
# Round-trip time and memory of every working method against a FLAC encode.
#
# usage: bench/compare.sh INPUT [ROUNDS]
# Runs, alternating, `ffmpeg -i INPUT -c:a flac` and voq-bench-roundtrip for
# each method, ROUNDS times (default 5; 1 suits an hour-long input), then
# prints per method: median round trip (total_s), FLAC's median encode time,
# their ratio, the peak RSS of the whole round-trip process (the load
# included) as GNU time measures it from outside, that peak as a multiple of
# the PCM bytes, and the median of each stage. A method that fails in the
# first round is reported and left out. VOQ_BENCH_TOOL overrides the tool's
# path.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 INPUT [ROUNDS]" >&2
  exit 2
fi
input=$1
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool=${VOQ_BENCH_TOOL:-$here/../build/bench/voq-bench-roundtrip}
gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M true >/dev/null 2>&1; then
  echo "GNU time ($gnu_time) is needed to measure the peak RSS from outside" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

methods=("LZW only" "Huffman only" "Huffman + LZW" "Huffman + LZW + Masquage" "Huffman + Masquage" "LZW + Masquage")
stages=(transform quantise pack write read unpack inverse export)

field() {  # field KEY JSON-LINE: a number, or the raw value
  sed -E "s/.*\"$1\": (\"([^\"\\\\]|\\\\.)*\"|[^,}]*).*/\\1/" <<<"$2"
}
median() {  # median of the numbers in file $1
  sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
now() { date +%s.%N; }

failed=()
for ((r = 0; r < rounds; r++)); do
  t0=$(now)
  ffmpeg -nostdin -v error -y -i "$input" -c:a flac "$work/out.flac"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"$work/flac"
  rm -f "$work/out.flac"
  for i in "${!methods[@]}"; do
    [ -e "$work/failed.$i" ] && continue
    if ! line=$("$gnu_time" -f %M -o "$work/rss_kib" "$tool" "$input" "${methods[$i]}" "$work/run"); then
      echo "skipping '${methods[$i]}': $(field error "${line:-{\}}")" >&2
      touch "$work/failed.$i"
      rm -rf "$work/run"
      continue
    fi
    field total_s "$line" >>"$work/total.$i"
    tail -n 1 "$work/rss_kib" >>"$work/rss.$i"
    field pcm_bytes "$line" >"$work/pcm.$i"
    for s in "${stages[@]}"; do field "$s" "$line" >>"$work/$s.$i"; done
    rm -rf "$work/run"
  done
done

if ! ls "$work"/total.* >/dev/null 2>&1; then
  echo "no method works on $input" >&2
  exit 1
fi
flac=$(median "$work/flac")
printf 'input %s, %d rounds, FLAC encode median %.3f s\n' "$input" "$rounds" "$flac"
printf '%-26s %9s %8s %9s %9s  %s\n' method total_s vs_flac rss_mib rss/pcm "stage medians (s)"
for i in "${!methods[@]}"; do
  [ -e "$work/total.$i" ] || continue
  total=$(median "$work/total.$i")
  rss=$(median "$work/rss.$i")
  pcm=$(cat "$work/pcm.$i")
  stage_text=""
  for s in "${stages[@]}"; do stage_text+="$s=$(median "$work/$s.$i") "; done
  awk -v m="${methods[$i]}" -v t="$total" -v f="$flac" -v r="$rss" -v p="$pcm" -v st="$stage_text" \
    'BEGIN { printf "%-26s %9.3f %7.2fx %9.1f %8.2fx  %s\n", m, t, t / f, r / 1024, r * 1024 / p, st }'
done
