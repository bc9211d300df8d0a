#!/usr/bin/env bash
# Benchmarks page-binder against img2pdf on the same screenshot-like workload, at 1x (40 pages) and at
# K times the pages (the list repeated), and prints wall time (median of the runs), CPU time (mean),
# peak RSS (median) and output size of each. It reports; it does not judge: the exit status is 0
# whatever the figures and non-zero only when a tool fails or writes a document that does not have the
# expected page count or does not pass qpdf --check.
#
# Usage: bench/page-binder.sh [--binder PATH] [--work DIR] [--runs N] [--scale K] [--keep]
#   --binder PATH  the page-binder to measure; without it only img2pdf runs (to try the benchmark out)
#   --work DIR     workload and outputs (default: ./bench-work); the workload is generated once
#   --runs N       timed runs per measurement, after one warm-up run (default: 5)
#   --scale K      the second measurement has K times the pages (default: 5)
#   --keep         keep the documents written (by default removed once measured: they are large)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
binder="" work=$PWD/bench-work runs=5 scale=5 keep=
while [ $# -gt 0 ]; do
  case $1 in
    --binder) binder=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) bench_usage ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ && $scale =~ ^[1-9][0-9]*$ ]] ||
  { echo "bench: --runs and --scale take a positive whole number" >&2; exit 2; }
need_tools hyperfine img2pdf pdfinfo qpdf convert
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is not installed (package time)" >&2; exit 2; }
if [ -n "$binder" ]; then
  need_program page-binder "$binder"
  binder=$(cd "$(dirname "$binder")" && pwd)/$(basename "$binder")
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
echo "bench: preparing the workload in $work/workload (cached after the first run)" >&2
"$BENCH_DIR/make-workload" "$work/workload"
mapfile -t images < <(find "$work/workload" -maxdepth 1 -type f \( -name '*.png' -o -name '*.jpg' \) | sort)
[ ${#images[@]} -gt 0 ] || { echo "bench: empty workload" >&2; exit 1; }
scaled=()
for ((i = 0; i < scale; i++)); do scaled+=("${images[@]}"); done

out=$work/out
rm -rf "$out"
mkdir -p "$out"

rows=()
declare -A median_of cpu_of rss_of
load_before=$(load_average)
# measure NAME PAGES COMMAND...: times the command with hyperfine, each run under /usr/bin/time for its
# peak RSS, then checks the document it wrote and adds a row "name pages median min max rss size".
measure() {
  local name=$1 pages=$2; shift 2
  local tag=$name-$pages pdf=$out/$name-$pages.pdf
  # The command's arguments are long; a small script holds them so hyperfine runs it without a shell.
  {
    echo '#!/bin/bash'
    printf 'exec /usr/bin/time -f %%M -a -o %q' "$out/$tag.rss"
    printf ' %q' "$@"
    echo
  } >"$out/$tag.run"
  chmod +x "$out/$tag.run"
  echo "bench: $name, $pages pages" >&2
  hyperfine --style basic --warmup 1 --runs "$runs" -N --command-name "$tag" \
    --export-csv "$out/$tag.csv" "$out/$tag.run" >&2 ||
    { echo "bench: $name failed on $pages pages" >&2; exit 1; }
  local got
  got=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  [ "$got" = "$pages" ] || { echo "bench: $name wrote $got pages instead of $pages" >&2; exit 1; }
  qpdf --check "$pdf" >/dev/null 2>&1 || { echo "bench: qpdf --check fails on the output of $name" >&2; exit 1; }
  local median min max cpu rss
  IFS=, read -r median min max cpu < <(awk -F, 'NR == 2 {print $4 "," $7 "," $8 "," $5 + $6}' "$out/$tag.csv")
  rss=$(sort -n "$out/$tag.rss" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  rows+=("$name $pages $median $min $max $cpu $rss $(stat -c %s "$pdf")")
  median_of[$tag]=$median cpu_of[$tag]=$cpu rss_of[$tag]=$rss
  [ -n "$keep" ] || rm -f "$pdf"
}

for list in 1 "$scale"; do
  if [ "$list" = 1 ]; then set -- "${images[@]}"; else set -- "${scaled[@]}"; fi
  pages=$#
  if [ -n "$binder" ]; then measure page-binder "$pages" "$binder" "$out/page-binder-$pages.pdf" "$@"; fi
  measure img2pdf "$pages" img2pdf -o "$out/img2pdf-$pages.pdf" "$@"
done

model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo
echo "Machine: $(nproc) cores, ${model:-unknown CPU}; load average $load_before before, $(load_average) after"
echo "Workload: ${#images[@]} images, $(du -sm "$work/workload" | cut -f1) MiB; timed runs: $runs, after one warm-up"
echo "$(img2pdf --version 2>&1 | head -1) with its default options, $(hyperfine --version)"
echo
printf '%-12s %6s %12s %19s %10s %12s %12s\n' tool pages "wall median" "min - max" "CPU mean" "peak RSS" "output"
for row in "${rows[@]}"; do
  read -r name pages median min max cpu rss size <<<"$row"
  printf '%-12s %6d %10.3f s %8.3f - %6.3f s %8.3f s %8.1f MiB %8.1f MiB\n' "$name" "$pages" "$median" "$min" "$max" "$cpu" \
    "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" "$(awk -v b="$size" 'BEGIN {print b / 1048576}')"
done

# Ratios, for reading the table: page-binder against img2pdf, and each tool's memory at more pages.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo
n1=${#images[@]} n2=${#scaled[@]}
if [ -n "$binder" ]; then
  for p in "$n1" "$n2"; do
    echo "page-binder / img2pdf at $p pages: wall time $(ratio "${median_of[page-binder-$p]}" "${median_of[img2pdf-$p]}")," \
      "CPU time $(ratio "${cpu_of[page-binder-$p]}" "${cpu_of[img2pdf-$p]}"), peak RSS $(ratio "${rss_of[page-binder-$p]}" "${rss_of[img2pdf-$p]}")"
  done
fi
for name in ${binder:+page-binder} img2pdf; do
  echo "$name peak RSS at $n2 pages / at $n1 pages: $(ratio "${rss_of[$name-$n2]}" "${rss_of[$name-$n1]}")"
done
