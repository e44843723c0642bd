#!/usr/bin/env bash
# Fuzzes the configuration reader for a bounded time, from the seed corpus
# and every input that once broke it. A crash leaves its input in the work
# directory's artifacts; it belongs in fuzz/regressions/ once the reader is
# mended, so that every build runs it again.
# Usage: run-fuzzer.sh FUZZER WORK_DIR SECONDS DICT CORPUS_DIR...
set -euo pipefail
fuzzer=$1 work=$2 seconds=$3 dict=$4
shift 4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
# New inputs go to the work corpus, never into the source tree.
set +e
TMPDIR="$work/tmp" "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -dict="$dict" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$@" 2>"$work/log"
status=$?
set -e
grep -E '^(stat::|#[0-9]+ +DONE|INFO: seed corpus)' "$work/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  echo "fuzzer failed (status $status); inputs kept in $work/artifacts:" >&2
  ls -l "$work/artifacts" >&2
  exit 1
fi
