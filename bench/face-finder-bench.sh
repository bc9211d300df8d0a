#!/usr/bin/env bash
# face-finder against OpenCV's Haar cascade on the labelled face set (bench/faces/): recall,
# precision, face-free images without a false box, end-to-end time per image and peak RSS.
#
# Usage: face-finder-bench.sh --finder PATH --work DIR [--old PATH] [--haar PATH --cascade XML] [--runs N]
#                             [--pause S] [--only WxH]
# --old: another build of face-finder, run right after this one on every image (same load).
# --pause: S seconds before every run of every tool, as a user's runs are spaced (0: back to back).
# --only: the images of that size only (1920x1080: the screenshots).
#
# The set (the packaged photos and face-free images, and the 1920x1080 composites made from them)
# is generated into DIR/set once, and again when the recipe or the labels change.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
python=${PYTHON:-/usr/bin/python3}
finder="" old="" haar="" cascade="" work="" runs=3 pause=0 only=""
while [ $# -gt 0 ]; do
  case $1 in
    --finder) finder=$2 ;;
    --old) old=$2 ;;
    --haar) haar=$2 ;;
    --cascade) cascade=$2 ;;
    --work) work=$2 ;;
    --runs) runs=$2 ;;
    --pause) pause=$2 ;;
    --only) only=$2 ;;
    *) bench_usage ;;
  esac
  shift 2
done
[ -n "$finder" ] && [ -n "$work" ] || bench_usage

mkdir -p "$work"
stamp=$(cat "$BENCH_DIR/faces/compose.py" "$BENCH_DIR/faces/labels.txt" "$BENCH_DIR/faces/facefree.txt" | sha256sum | cut -c1-16)
if [ "$(cat "$work/set/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "face set: generating into $work/set"
  rm -rf "$work/set"
  "$python" "$BENCH_DIR/faces/compose.py" "$work/set"
  echo "$stamp" >"$work/set/stamp"
fi
if [ -s "$work/set/missing.txt" ]; then
  echo "face set: left out, package not installed: $(tr '\n' ' ' <"$work/set/missing.txt")"
fi

tools=(--tool face-finder "$finder")
[ -z "$old" ] || tools+=(--tool old-build "$old")
if [ -n "$haar" ] && [ -f "$cascade" ]; then
  tools+=(--tool "haar-$(basename "$cascade" .xml | sed 's/haarcascade_frontalface_//')" "$haar" "$cascade")
else
  echo "Haar baseline left out: no haar-faces tool or no cascade (opencv-data, libopencv-objdetect-dev)"
fi
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), load average before: $(load_average)"
status=0
subset=()
[ -z "$only" ] || subset=(--only "$only")
"$python" "$BENCH_DIR/faces/measure.py" --set "$work/set/set.json" --work "$work/out" --runs "$runs" \
  --pause "$pause" "${subset[@]}" "${tools[@]}" || status=$?
echo "load average after: $(load_average)"
exit $status
