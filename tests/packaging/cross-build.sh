#!/bin/sh
# Cross-builds the project for a board, makes and checks its Debian package,
# and runs its tests under qemu-user:
#   cross-build.sh SOURCE BUILD TOOLCHAIN ARCH suite|probe JOBS
# suite: the whole tree and all its tests (the kernel tests, which boot the
#        build machine's own kernel, excepted);
# probe: only the program and the record check, the least that shows the
#        target's input event layout.
set -eu
source_dir=$1 build=$2 toolchain=$3 arch=$4 mode=$5 jobs=$6
here=$(cd "$(dirname "$0")" && pwd)
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# The board's programs are the target's; the board starts them through the
# same emulator as CTest does.
emulator=$(sed -n 's/^set(TAVRIN_QEMU \(.*\))$/\1/p' "$toolchain")
[ -n "$emulator" ] || fail "$toolchain names no qemu-user program"
command -v "$emulator" >/dev/null || fail "$emulator not installed (package qemu-user-static)"

started=$(date +%s)
# Installs do not build everything first: a probe build builds only what it
# packages and runs.
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DTAVRIN_BUILD_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$build.configure.log" 2>&1 || {
	cat "$build.configure.log"
	fail "configure"
}
case "$mode" in
suite) targets= ;;
probe) targets="--target tavrin_gpio_management tavrin_deb_changelog packaging_input_record_probe" ;;
*) fail "unknown mode $mode" ;;
esac
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" $targets >"$build.build.log" 2>&1 || {
	tail -50 "$build.build.log"
	fail "build"
}
built=$(date +%s)
echo "== $arch: configured and built in $((built - started)) s"

file -b "$build/tavrin_gpio_management"
sh "$here/check-deb.sh" "$build" "$build-deb" "$arch"

echo "== $arch: tests under $emulator"
export TAVRIN_BOARDSIM_EMULATOR="$emulator"
if [ "$mode" = probe ]; then
	ctest --test-dir "$build" --output-on-failure -R '^packaging\.input_record'
else
	selection=
	if ! grep -rqs TAVRIN_BOARDSIM_EMULATOR "$source_dir/boardsim"; then
		# Until the board can start the target's programs through the
		# emulator, the tests that need it cannot run here: run the others.
		list=$build.tests
		ctest --test-dir "$build" -N -V 2>/dev/null |
			sed -n 's/^\([0-9][0-9]*\): Test command: [^"]*"\([^"]*\)".*/\1 \2/p' |
			while read -r number program; do
				grep -qs 'boardsim: cannot start' "$program" || printf '%s,' "$number"
			done >"$list"
		echo "the simulated board cannot start emulated programs yet: its tests are left out"
		selection="-I 0,0,0,$(cat "$list")"
	fi
	# shellcheck disable=SC2086
	ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^qemu\.' $selection
fi
echo "== $arch: tests ran in $(($(date +%s) - built)) s"
