#!/bin/sh
# A configure that did not ask for the tests or the benchmarks never fails
# for want of their libraries; one that asked says what is missing; a cross
# build leaves them out unless asked:
#   check-configure.sh SOURCE WORK JOBS
# GoogleTest and Google Benchmark are hidden from find_package, as on a
# machine with only a compiler, CMake and libi2c-dev.
set -eu
source_dir=$1 work=$2 jobs=$3
# No more jobs than the cores this runs on.
[ "$(nproc)" -ge "$jobs" ] || jobs=$(nproc)
fail() {
	echo "FAIL: $*" >&2
	exit 1
}
rm -rf "$work"
mkdir -p "$work"
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"

# configure NAME EXPECTED-STATUS OPTIONS...: the log in $work/NAME.log
configure() {
	name=$1 expected=$2
	shift 2
	status=0
	cmake -S "$source_dir" -B "$work/$name" "$@" >"$work/$name.log" 2>&1 || status=$?
	if [ "$expected" = ok ] && [ "$status" -ne 0 ]; then
		cat "$work/$name.log"
		fail "$name: configure failed"
	fi
	if [ "$expected" = fails ] && [ "$status" -eq 0 ]; then
		fail "$name: configure succeeded"
	fi
	return 0
}
says() {
	grep -q "$2" "$work/$1.log" || {
		cat "$work/$1.log"
		fail "$1: no '$2'"
	}
}

echo "== without the libraries, nothing asked: the daemon alone"
# shellcheck disable=SC2086
configure plain ok $hidden
says plain "Not building the tests: GTest::gtest, GTest::gmock not found (install libgtest-dev libgmock-dev)"
[ ! -e "$work/plain/CTestTestfile.cmake" ] || fail "plain: tests configured"
cmake --build "$work/plain" -j "$jobs" >"$work/plain.build.log" 2>&1 || {
	tail -30 "$work/plain.build.log"
	fail "plain: build"
}
[ -x "$work/plain/tavrin_gpio_management" ] || fail "plain: no daemon"
[ ! -e "$work/plain/boardsim/tavrin-boardsim" ] || fail "plain: the default build built the simulated board"

echo "== asked for, and missing: a clear error"
# shellcheck disable=SC2086
configure tests-asked fails $hidden -DTAVRIN_BUILD_TESTS=ON
says tests-asked "TAVRIN_BUILD_TESTS is ON, but GTest::gtest, GTest::gmock was not found"
says tests-asked "install libgtest-dev libgmock-dev"
configure bench-asked fails -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DTAVRIN_BUILD_BENCH=ON
says bench-asked "TAVRIN_BUILD_BENCH is ON, but benchmark::benchmark was not found"

echo "== a cross build: off unless asked"
toolchain=$source_dir/cmake/toolchains/aarch64-linux-gnu.cmake
if command -v aarch64-linux-gnu-g++ >/dev/null; then
	configure cross ok -DCMAKE_TOOLCHAIN_FILE="$toolchain"
	says cross "Not building the tests: a cross build"
	[ ! -e "$work/cross/CTestTestfile.cmake" ] || fail "cross: tests configured"
else
	echo "(no aarch64-linux-gnu-g++: skipped)"
fi
echo "configure without test libraries: ok"
