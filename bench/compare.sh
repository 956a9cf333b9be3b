#!/usr/bin/env bash
# Round-trip time and memory of every working method against a FLAC encode.
#
# usage: bench/compare.sh INPUT [ROUNDS]
# Runs, alternating, `ffmpeg -i INPUT -c:a flac` and voq-bench-roundtrip for
# each method that works (one probe run decides), ROUNDS times (default 5),
# then prints per method: median round trip (total_s), FLAC's median encode
# time, their ratio, peak RSS as a multiple of the PCM bytes, and the median
# of each stage. VOQ_BENCH_TOOL overrides the tool's path.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 INPUT [ROUNDS]" >&2
  exit 2
fi
input=$1
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool=${VOQ_BENCH_TOOL:-$here/../build/bench/voq-bench-roundtrip}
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

working=()
for m in "${methods[@]}"; do
  if line=$("$tool" "$input" "$m" "$work/probe" 2>/dev/null); then
    working+=("$m")
  else
    echo "skipping '$m': $(field error "${line:-{\}}")" >&2
  fi
done
rm -rf "$work/probe"
if [ ${#working[@]} -eq 0 ]; then
  echo "no method works on $input" >&2
  exit 1
fi

for ((r = 0; r < rounds; r++)); do
  t0=$(now)
  ffmpeg -nostdin -v error -y -i "$input" -c:a flac "$work/out.flac"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"$work/flac"
  for i in "${!working[@]}"; do
    line=$("$tool" "$input" "${working[$i]}" "$work/run")
    field total_s "$line" >>"$work/total.$i"
    field peak_rss_mib "$line" >>"$work/rss.$i"
    field pcm_bytes "$line" >"$work/pcm.$i"
    for s in "${stages[@]}"; do field "$s" "$line" >>"$work/$s.$i"; done
    rm -rf "$work/run"
  done
done

flac=$(median "$work/flac")
printf 'input %s, %d rounds, FLAC encode median %.3f s\n' "$input" "$rounds" "$flac"
printf '%-26s %9s %8s %9s %9s  %s\n' method total_s vs_flac rss_mib rss/pcm "stage medians (s)"
for i in "${!working[@]}"; do
  total=$(median "$work/total.$i")
  rss=$(median "$work/rss.$i")
  pcm=$(cat "$work/pcm.$i")
  stage_text=""
  for s in "${stages[@]}"; do stage_text+="$s=$(median "$work/$s.$i") "; done
  awk -v m="${working[$i]}" -v t="$total" -v f="$flac" -v r="$rss" -v p="$pcm" -v st="$stage_text" \
    'BEGIN { printf "%-26s %9.3f %7.2fx %9.1f %8.2fx  %s\n", m, t, t / f, r, r * 1048576 / p, st }'
done
