#!/bin/sh
# The README's "Installing on a board", "Running on a board" and "Cross
# builds" work as written: their code blocks, taken from README.md and run
# as they stand, in order, as root in a fresh clone (of what SOURCE has
# committed) in a temporary folder:
#   check-readme.sh SOURCE WORK JOBS
# The changes: DESTDIR points the install at a staging tree, so that this
# machine's /usr is left alone (cmake --install honours it, nothing else in
# the blocks reads it); the steps on the board read and write that tree for
# /usr and /etc, and the service, which this machine cannot start, is
# verified with systemd-analyze instead of being enabled. apt waits for its
# lock as the project's own scripts do, since other installs may run beside
# this one. The README's builds take JOBS jobs from CMAKE_BUILD_PARALLEL_LEVEL,
# which `cmake --build` reads, so that the commands stay as written.
set -eu
source_dir=$1 work=$2 jobs=$3
# No more jobs than the cores this runs on.
[ "$(nproc)" -ge "$jobs" ] || jobs=$(nproc)
here=$(cd "$(dirname "$0")" && pwd)
fail() {
	echo "FAIL: $*" >&2
	exit 1
}
[ "$(id -u)" -eq 0 ] || fail "the README's commands run as root"
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || fail "$source_dir is not a git clone"
rm -rf "$work"
mkdir -p "$work"
clone=$work/clone
stage=$work/stage
git clone -q "$source_dir" "$clone"

# The fenced code blocks of a section, up to the next section of its level.
blocks() {
	awk -v title="## $1" '
		$0 == title { inside = 1; next }
		inside && /^## / { inside = 0 }
		inside && /^```/ { fenced = !fenced; next }
		inside && fenced { print }' "$clone/README.md"
}
commands=$work/commands.sh
{
	echo "set -ex"
	# DPkg::Lock::Timeout makes apt wait for dpkg's lock, not for the
	# package lists' one that `apt-get update` takes: beside another
	# install (another tree's, on a shared machine) it would fail at once.
	# So apt-get is tried again while that lock alone stops it.
	cat <<-'EOS'
		apt-get() {
			for _ in $(seq 600); do
				status=0
				command apt-get "$@" 2>"$APT_ERRORS" || status=$?
				cat "$APT_ERRORS" >&2
				[ "$status" -ne 0 ] && grep -q '^E: Could not get lock /var/lib/apt/lists/lock' "$APT_ERRORS" || return "$status"
				sleep 1
			done
			return 1
		}
	EOS
	blocks "Installing on a board"
	# The board's root is the staging tree.
	blocks "Running on a board" | sed \
		-e "s| /usr/| $stage/usr/|g; s| /etc/| $stage/etc/|g" \
		-e "s|^tavrin_gpio_management |$stage/usr/sbin/tavrin_gpio_management |" \
		-e "s|^systemctl enable --now .*$|sh $here/check-unit.sh $stage /usr|"
	blocks "Cross builds"
} >"$commands"
grep -q '^cmake --install ' "$commands" || fail "no install command in the README: $(cat "$commands")"
grep -q "^install -D -m 644 .*examples/tavrin_gpio_mapping.conf $stage/etc/tavrin_gpio_mapping.conf$" "$commands" ||
	fail "no copy of the example into /etc in the README"
grep -q "check-unit.sh $stage /usr$" "$commands" || fail "no systemctl enable --now in the README"
for arch in armhf arm64; do
	grep -q "^dpkg --add-architecture $arch$" "$commands" || fail "no dpkg --add-architecture $arch"
	grep -q "crossbuild-essential-$arch .*libi2c-dev:$arch" "$commands" || fail "no apt line for $arch"
done
echo "== the README's commands"
cat "$commands"

echo 'DPkg::Lock::Timeout "600";' >"$work/apt.conf"
(cd "$clone" && APT_CONFIG=$work/apt.conf APT_ERRORS=$work/apt.err DEBIAN_FRONTEND=noninteractive DESTDIR=$stage \
	CMAKE_BUILD_PARALLEL_LEVEL=$jobs bash "$commands") \
	>"$work/run.log" 2>&1 </dev/null || {
	tail -60 "$work/run.log"
	fail "the README's commands failed"
}

echo "== what they made"
for path in /usr/sbin/tavrin_gpio_management /usr/share/man/man8/tavrin_gpio_management.8.gz \
	/usr/share/man/man5/tavrin_gpio_mapping.conf.5.gz /usr/lib/systemd/system/tavrin_gpio_management.service \
	/usr/share/doc/tavrin-gpio-management/examples/tavrin_gpio_mapping.conf; do
	[ -e "$stage$path" ] || fail "the install made no $path"
done
[ "$(stat -c %a "$stage/etc/tavrin_gpio_mapping.conf")" = 644 ] || fail "the configuration in /etc is not mode 644"
[ ! -e "$clone/build/CTestTestfile.cmake" ] || fail "the board's build built the tests"
ls "$clone"/build/tavrin-gpio-management_*.deb >/dev/null 2>&1 || fail "no Debian package in build/"
[ ! -e "$clone/_CPack_Packages" ] || fail "cpack wrote into the checkout"
[ -z "$(cd "$clone" && git status --porcelain --ignored | grep -v '^!! build')" ] ||
	fail "the commands left files in the checkout: $(cd "$clone" && git status --porcelain --ignored)"
check_machine() {
	what=$(file -b "$clone/$1/tavrin_gpio_management")
	echo "$1: $what"
	echo "$what" | grep -q "$2" || fail "$1/tavrin_gpio_management is not $2"
}
check_machine build-armhf 'ELF 32-bit LSB .*ARM, EABI5'
check_machine build-arm64 'ELF 64-bit LSB .*ARM aarch64'
echo "README commands: ok"
