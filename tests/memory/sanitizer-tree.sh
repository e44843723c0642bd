#!/usr/bin/env bash
# Builds the whole project a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs its unit and end-to-end tests there
# (not the kernel tests under qemu, nor packaging), then fails on any report
# a sanitizer wrote, whether or not the test that started the process
# looked at its exit status.
#
# The daemon on the simulated board has the board's library preloaded. The
# ASan runtime must come before it in the library list: its interceptors then
# see every call the daemon makes (the board's library behind them answers
# the simulated ones), and the runtime's own check of the link order passes.
# So the board is given "libasan, then the board's library" to preload.
#
# The tree builds and tests with JOBS jobs, or with as many as the cores
# this runs on when they are fewer; neither the kernel tests nor packaging
# run there, so their programs are not built (tests/CMakeLists.txt).
#
# Usage: sanitizer-tree.sh SOURCE_DIR TREE GENERATOR CXX SUPPRESSIONS JOBS
set -euo pipefail
src=$1 tree=$2 generator=$3 cxx=$4 supp=$5 jobs=$6
[ "$(nproc)" -ge "$jobs" ] || jobs=$(nproc)
logs=$tree/sanitizer-reports
started=$(date +%s)

cmake -S "$src" -B "$tree" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_BUILD_BENCH=OFF -DTAVRIN_SANITIZE=ON -DTAVRIN_RELIABILITY_CI_RUNS=OFF >/dev/null
cmake --build "$tree" -j "$jobs" >"$tree/build.log" 2>&1 || { tail -n 80 "$tree/build.log"; exit 1; }
built=$(date +%s)

asan_runtime=$(readlink -f "$("$cxx" -print-file-name=libasan.so)")
[ -f "$asan_runtime" ] || { echo "no ASan runtime at $asan_runtime" >&2; exit 1; }
rm -rf "$logs"
mkdir -p "$logs"
export TAVRIN_BOARDSIM_PRELOAD="$asan_runtime:$tree/boardsim/libtavrin-boardsim-preload.so"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:log_path=$logs/asan"
export LSAN_OPTIONS="suppressions=$supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
if symbolizer=$(command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer
fi

status=0
ctest --test-dir "$tree" -j "$jobs" --timeout 900 --output-on-failure \
  -LE 'qemu|packaging' -E '^(qemu|packaging)\.' || status=1
finished=$(date +%s)

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
  for r in $reports; do
    echo "=== $r"
    cat "$r"
  done
  echo "sanitizers reported errors: $(echo "$reports" | wc -l) report(s)" >&2
  status=1
fi
echo "sanitizer tree: build $((built - started)) s, tests $((finished - built)) s"
exit $status
