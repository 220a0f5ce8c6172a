#!/usr/bin/env bash
# Pipes more than 4 GiB of generated data through `norix e0` and `norix d`
# and checks, without storing any of it, that what comes out is what went in
# and that the block and summary lines count every byte past 2^32.
#   huge_stream_test.sh <norix> <huge_stream helper> <work directory>
# It takes about 70 seconds on two cores, so it runs only with
# NORIX_HUGE_TESTS=1 in the environment and otherwise exits 77, which CTest
# reports as skipped.
set -euo pipefail
norix=$1
helper=$2
work=$3

if [[ "${NORIX_HUGE_TESTS:-0}" != 1 ]]; then
  echo "skipped: set NORIX_HUGE_TESTS=1 to pipe 4 GiB through the tool"
  exit 77
fi

fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir -p "$work"
# Past 2^32, ending in a block that is not full.
size=$(( (1 << 32) + 3 * (1 << 24) + 12345 ))
blocks=$(( (size + (1 << 24) - 1) >> 24 ))

"$helper" generate "$size" "$work/source" \
  | "$norix" e0 2>"$work/encode.err" \
  | "$helper" pass "$work/stream" \
  | "$norix" d 2>"$work/decode.err" \
  | "$helper" pass "$work/restored" >/dev/null \
  || fail "pipeline exit statuses ${PIPESTATUS[*]} (generate, e0, pass, d, pass)"

read -r source_count source_digest <"$work/source"
read -r stream_count _ <"$work/stream"
read -r restored_count restored_digest <"$work/restored"
[[ $source_count == "$size" ]] || fail "generated $source_count bytes, not $size"
[[ $restored_count == "$size" ]] || fail "restored $restored_count bytes of $size"
[[ $restored_digest == "$source_digest" ]] || fail "restored data differs from the source"

# <stderr file> <summary up to the time>
check_report() {
  local file=$1 summary=$2
  local last
  last=$(tail -n 1 "$file")
  [[ $last == "$summary, time="* ]] || fail "$file: last line '$last', not '$summary, time=...'"
  local block_lines
  block_lines=$(grep -cE '^ *[0-9]+\.[0-9]{2} MB (=>|<=) ' "$file") || true
  [[ $block_lines == "$blocks" ]] || fail "$file: $block_lines block lines, not $blocks"
  local total
  total=$(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1e6 }')
  grep -E '^ *[0-9]+\.[0-9]{2} MB (=>|<=) ' "$file" | tail -n 1 | grep -q "^ *$total MB " \
    || fail "$file: last block line does not show $total MB"
}
check_report "$work/encode.err" "encode: $size => $stream_count"
check_report "$work/decode.err" "decode: $size <= $stream_count"

echo "ok: $size bytes, $blocks blocks, stream of $stream_count bytes, digest $source_digest, ${SECONDS} s"
