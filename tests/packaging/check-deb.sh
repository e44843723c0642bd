#!/bin/sh
# Builds the Debian package of a build tree with CPack and inspects it:
# its control fields, its files, the program's architecture, its maintainer
# scripts, and lintian, whose errors and warnings fail the check.
#   check-deb.sh BUILD OUT ARCH
set -eu
build=$1 out=$2 arch=$3
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
	cat "$out/cpack.log"
	fail "cpack"
}
deb=$out/tavrin-gpio-management_$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")_$arch.deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$out")"
echo "== $deb"
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tavrin-gpio-management ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
for dep in libc6 libi2c0; do
	field Depends | tr ',' '\n' | grep -Eq "^ *$dep( |\$)" || fail "Depends lacks $dep: $(field Depends)"
done

contents=$out/contents
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$contents"
for path in /usr/sbin/tavrin_gpio_management \
	/usr/lib/systemd/system/tavrin_gpio_management.service \
	/usr/lib/udev/rules.d/60-tavrin_gpio_management.rules \
	/usr/lib/modules-load.d/tavrin_gpio_management.conf \
	/usr/share/man/man8/tavrin_gpio_management.8.gz \
	/usr/share/man/man5/tavrin_gpio_mapping.conf.5.gz \
	/usr/share/doc/tavrin-gpio-management/examples/tavrin_gpio_mapping.conf \
	/usr/share/doc/tavrin-gpio-management/copyright \
	/usr/share/doc/tavrin-gpio-management/changelog.gz; do
	grep -qx "$path" "$contents" || fail "the package lacks $path"
done
# Nothing in /etc: no configuration of its own, and no init script on a
# systemd system; so no conffiles either.
! grep -q '^/etc' "$contents" || fail "the package installs into /etc: $(grep '^/etc' "$contents")"
! grep -q '^/usr/local' "$contents" || fail "the package installs into /usr/local"

control=$out/control
rm -rf "$control"
dpkg-deb --control "$deb" "$control"
[ ! -e "$control/conffiles" ] || fail "the package has conffiles: $(cat "$control/conffiles")"
for script in postinst prerm postrm; do
	[ -x "$control/$script" ] || fail "no executable $script"
	sh -n "$control/$script" || fail "$script: syntax"
done

tree=$out/tree
rm -rf "$tree"
dpkg-deb --extract "$deb" "$tree"
program=$(file -b "$tree/usr/sbin/tavrin_gpio_management")
case "$arch" in
amd64) machine='ELF 64-bit LSB .*x86-64' ;;
arm64) machine='ELF 64-bit LSB .*ARM aarch64' ;;
armhf) machine='ELF 32-bit LSB .*ARM, EABI5' ;;
*) fail "no machine known for $arch" ;;
esac
echo "$program" | grep -q "$machine" || fail "the program is '$program', not $arch"
echo "$program" | grep -q ', stripped' || fail "the program is not stripped: $program"

echo "== lintian"
# lintian says so when it runs as root; that is how CI runs.
lintian --info --display-info --pedantic "$deb" >"$out/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$out/lintian.log" | grep -v '^N:' || true
if grep -E '^[EW]: ' "$out/lintian.log"; then
	fail "lintian reports errors or warnings"
fi
grep -q '^' "$out/lintian.log" || true
echo "$deb: ok"
