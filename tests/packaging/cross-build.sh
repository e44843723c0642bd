#!/bin/sh
# Cross-builds the project for a board, makes and checks its Debian package,
# and runs its tests under qemu-user:
#   cross-build.sh SOURCE BUILD TOOLCHAIN ARCH suite|probe JOBS
# suite: the program, the simulated board and the unit, module, board and
#        end-to-end tests, the fault cases of a whole run and a short soak,
#        built and run on the target (the fault matrix, bad input, memcheck,
#        the long soak and the kernel tests run in the build machine's tree);
# probe: only the program and the record check, the least that shows the
#        target's input event layout.
set -eu
source_dir=$1 build=$2 toolchain=$3 arch=$4 mode=$5 jobs=$6
# No more jobs than the cores this runs on, counted now, not when the
# tree that runs this test was configured.
[ "$(nproc)" -ge "$jobs" ] || jobs=$(nproc)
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
# A fresh tree each time: the programs started by path are moved below.
rm -rf "$build"
# Each mode builds only what it packages and runs (installs do not build
# everything first). The soak on the target is a fifth of the build
# machine's: some 15 s of button events under the emulator, enough to cross
# every path of a pass with the target's word sizes many times over.
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DTAVRIN_BUILD_TESTS=ON -DTAVRIN_BUILD_BENCH=OFF -DTAVRIN_RELIABILITY_CI_RUNS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
	-DTAVRIN_SOAK_SHORT_EVENTS=20000 >"$build.configure.log" 2>&1 || {
	cat "$build.configure.log"
	fail "configure"
}
case "$mode" in
suite)
	targets="--target tavrin_gpio_management tavrin_deb_changelog packaging_input_record_probe
		tavrin-boardsim-preload tavrin-boardsim board_probe boardsim_tests boardsim_runner_tests
		boardsim_mini_daemon config_key_names_test config_reader_test module_probe module_tests engine_tests
		daemon_tests faults_tests
		soak_run"
	;;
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
if [ "$mode" = probe ]; then
	ctest --test-dir "$build" --output-on-failure -R '^packaging\.input_record'
else
	# The tests start some of the target's programs themselves (the daemon
	# on the simulated board, the board's probes, the runner): those whose
	# path another program of the tree holds. Without binfmt_misc the
	# kernel cannot run them; each is put behind a starter at its path that
	# runs it under the emulator, as binfmt_misc would. BusyBox's static
	# shell runs the starter, so that no loader of the build machine reads
	# the board's LD_PRELOAD: the emulator hands it to the target's loader.
	status=0
	"$build/tests/packaging/packaging_input_record_probe" 0 >/dev/null 2>&1 || status=$?
	if [ "$status" -eq 126 ]; then
		programs=$(find "$build" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print |
			while read -r program; do
				if file -b "$program" | grep -q 'ELF.* executable'; then echo "$program"; fi
			done)
		# shellcheck disable=SC2086
		by_path=$(for program in $programs; do
			if grep -qsF "$program" $programs; then echo "$program"; fi
		done)
		[ -n "$by_path" ] || fail "no program of the tree is started by path"
		for program in $by_path; do
			mv "$program" "$program.target"
			# shellcheck disable=SC2016
			printf '#!/bin/busybox sh\nexec %s -0 "$0" "$0.target" "$@"\n' "$(command -v "$emulator")" >"$program"
			chmod +x "$program"
			echo "started under $emulator: ${program#"$build"/}"
		done
	fi
	# Left out, as the emulator differs from the board's kernel there:
	# an ioctl on a closed descriptor fails with ENOSYS, not EBADF, when
	# qemu-user does not translate its request (uinput's, i2c-dev's), and so
	# does the GPIO chip's info request on a device that is no GPIO chip,
	# where the kernel answers ENOTTY; and a 50-ms failsafe, shorter than an emulated program takes to start.
	skip='boardsim\.BoardApi\.FailsafeThrowsInsteadOfHanging$'
	skip="$skip|faults\.DaemonOnBoard\.NoVirtualKeyboardDevice$"
	# The fault matrix runs in the build machine's trees, native and
	# sanitized; under emulation it would only cost the time of both again.
	skip="$skip|faults\.Matrix/"
	skip="$skip|daemon\.Gamepad\.PadWorksWithoutTheKeyboard$"
	skip="$skip|daemon\.DaemonOnBoard\.LateUinputClaimedByAnotherStopsInOrder$"
	skip="$skip|modules\.ProbeOnBoard\.NoUinputDevice$"
	skip="$skip|daemon\.InterruptLineNoGpioChip\.IsRefusedAtOnce$"
	skip="$skip|modules\.Drivers/DriverFailure\.ReportsAndReturns/(expander|power_chip)_(no_bus|before_init) "
	ctest --test-dir "$build" --output-on-failure -j "$jobs" \
		-R '^(config|boardsim|modules|engine|daemon|faults|scenarios|packaging|soak)\.' -E "$skip"
fi
echo "== $arch: tests ran in $(($(date +%s) - built)) s"
