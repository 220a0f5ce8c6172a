#!/bin/sh
# The decoder's cost per empty block, through the tool: a stream of 64 KiB
# of zero bytes, every one of them an empty block, against a real stream
# of 3.4 MB (dickens at level 0). Output and progress lines are discarded.
# Prints the median processor time (user + system) of a decoding of each,
# and their ratio.
#
#   bench/empty_blocks.sh NORIX [CORPUS_DIR [RUNS]]
#
# NORIX is the tool (build/tool/norix); CORPUS_DIR defaults to
# ../shared/corpus from the project root. Pin it like any benchmark:
# taskset -c N bench/empty_blocks.sh ...
set -eu
tool=$1
corpus=${2:-$(dirname "$0")/../../shared/corpus}
runs=${3:-7}
if [ ! -f "$corpus/dickens" ]; then
  echo "empty_blocks.sh: no dickens in $corpus; nothing to measure."
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 65536 /dev/zero > "$work/zeros.nx"
"$tool" e0 "$corpus/dickens" "$work/dickens.nx" 2>/dev/null

# Median processor seconds per decoding of $1, over `runs` samples of ten
# decodings each (time reports hundredths of a second).
median_seconds() {
  for i in $(seq "$runs"); do
    /usr/bin/env time -f '%U %S' -o "$work/time" sh -c '
      for k in 1 2 3 4 5 6 7 8 9 10; do "$0" d "$1" /dev/null 2>/dev/null; done
    ' "$tool" "$1"
    awk '{ print ($1 + $2) / 10 }' "$work/time"
  done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

zeros=$(median_seconds "$work/zeros.nx")
real=$(median_seconds "$work/dickens.nx")
echo "64 KiB of zero bytes (65,536 empty blocks): ${zeros} s"
echo "dickens at level 0 ($(wc -c < "$work/dickens.nx") bytes): ${real} s"
awk -v z="$zeros" -v r="$real" 'BEGIN { if (r > 0) printf "ratio: %.2fx\n", z / r }'
