#!/usr/bin/env bash
# The unit under a real systemd: a Debian 12 root made with debootstrap
# (from the Debian mirror that apt uses here; kept in CACHE between runs),
# the project's Debian package installed in it with dpkg, Debian's own
# kernel and the kernel test's simulated chips (i2c-stub as the expander,
# gpio-mockup's line 35 as its interrupt line), booted under qemu (TCG)
# with systemd as PID 1. Inside, systemd/vm-check.sh enables and starts the
# unit, presses a key and runs a command, reloads, stops it (SIGTERM),
# stalls it (SIGSTOP: the watchdog restarts it) and scores it with
# systemd-analyze security; this script reads its verdicts off the console.
#
#   systemd-vm-test.sh WORK CACHE BUILD PROBE
# BUILD is the build tree (its CPackConfig.cmake makes the package), PROBE
# the kernel test's tavrin-vmprobe (it finds the keyboard and reads it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "systemd-vm-test: FAIL: $*" >&2; exit 1; }
say() { echo "systemd-vm-test: $*"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

[ $# -eq 4 ] || fail "usage: systemd-vm-test.sh WORK CACHE BUILD PROBE"
work=$1 cache=$2 build=$3 probe=$4
t0=$(now)
[ "$(id -u)" -eq 0 ] || fail "debootstrap and dpkg --root need root"
for tool in debootstrap qemu-system-x86_64 cpack cpio depmod; do
  command -v "$tool" > /dev/null || fail "$tool not found (scripts/install-deps.sh installs it)"
done

# The kernel that the linux-image-amd64 package stands for.
dep=$(dpkg-query -W -f='${Depends}' linux-image-amd64 2>/dev/null) ||
  fail "package linux-image-amd64 is not installed"
kver=$(echo "$dep" | tr ',|' '\n\n' | sed -n 's/^ *linux-image-\([^ ]*\).*/\1/p' | head -n 1)
vmlinuz=/boot/vmlinuz-$kver
[ -r "$vmlinuz" ] || fail "no kernel image $vmlinuz"
mkdir -p "$work" "$cache"
mockup=$("$here/build-gpio-mockup.sh" "$kver" "$cache") || fail "could not build gpio-mockup for $kver"

# The mirror apt uses for Debian itself.
apt_mirror() {
  local m
  m=$(grep -h -A3 '^Types: deb$' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n 's/^URIs: *\([^ ]*\).*/\1/p' | grep -v security | head -n 1 || true)
  [ -n "$m" ] || m=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1)
  echo "${m:-http://deb.debian.org/debian}"
}

# The root, made once per version of this list.
# No procps: nothing of the package may need what a minimal Debian lacks.
packages=systemd,systemd-sysv,udev,kmod,libi2c0,i2c-tools
tarball=$cache/debian12-systemd-root-$(echo "$packages" | md5sum | cut -c1-8).tar
if [ ! -f "$tarball" ]; then
  mirror=$(apt_mirror)
  say "debootstrap from $mirror (once; kept in $tarball)"
  rm -rf "$cache/root.tmp"
  debootstrap --variant=minbase --include="$packages" bookworm "$cache/root.tmp" "$mirror" \
    > "$cache/debootstrap.log" 2>&1 || { tail -n 30 "$cache/debootstrap.log" >&2; fail "debootstrap"; }
  rm -rf "$cache"/root.tmp/var/cache/apt/archives/*.deb "$cache"/root.tmp/var/lib/apt/lists/* \
    "$cache"/root.tmp/usr/share/{doc,man,info,locale}
  tar -C "$cache/root.tmp" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  rm -rf "$cache/root.tmp"
fi
root=$work/root
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$tarball"
say "root ready ($(elapsed "$t0") s so far)"

# The package, as the build makes it, installed as on a board.
rm -rf "$work/deb"
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/deb/*.deb | head -n 1)
cp "$deb" "$root/tmp/package.deb"
# Its dependencies come from the root's own packages.
chroot "$root" dpkg -i /tmp/package.deb > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
# The check enables it itself, once the chips are set up.
chroot "$root" systemctl disable tavrin_gpio_management > /dev/null 2>&1
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,a,six' \
  '7,SHELL_COMMAND,touch /tmp/tavrin-flag /run/tavrin-flag /var/tmp/tavrin-flag,cmd,seven' \
  > "$root/etc/tavrin_gpio_mapping.conf"

# The kernel's drivers and the simulated chips, loaded at boot.
moddir=$root/lib/modules/$kver
mkdir -p "$moddir/extra"
cp /lib/modules/"$kver"/modules.builtin* /lib/modules/"$kver"/modules.order "$moddir/"
for m in evdev uinput i2c-dev i2c-stub; do
  f=$(find "/lib/modules/$kver/kernel" -name "$m.ko" -o -name "$m.ko.xz" -o -name "$m.ko.zst" | head -n 1)
  [ -n "$f" ] || fail "module $m not found"
  case "$f" in
    *.xz) xz -dc "$f" > "$moddir/extra/$m.ko" ;;
    *.zst) zstd -qdc "$f" > "$moddir/extra/$m.ko" ;;
    *) cp "$f" "$moddir/extra/$m.ko" ;;
  esac
done
cp "$mockup" "$moddir/extra/gpio-mockup.ko"
depmod -b "$root" "$kver"
printf '%s\n' evdev i2c-stub gpio-mockup > "$root/etc/modules-load.d/tavrin-vm.conf"
printf '%s\n' 'options i2c-stub chip_addr=0x20' 'options gpio-mockup gpio_mockup_ranges=0,64' \
  > "$root/etc/modprobe.d/tavrin-vm.conf"

# The checks, run once the system is up; no login prompt on the console.
install -m 755 "$probe" "$root/usr/local/bin/tavrin-vmprobe"
install -m 755 "$here/systemd/vm-check.sh" "$root/usr/local/sbin/tavrin-vm-check"
install -m 644 "$here/systemd/tavrin-vm-check.service" "$root/etc/systemd/system/"
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -sf /etc/systemd/system/tavrin-vm-check.service "$root/etc/systemd/system/multi-user.target.wants/"
ln -sf /dev/null "$root/etc/systemd/system/serial-getty@ttyS0.service"
echo tavrin-vm > "$root/etc/hostname"
: > "$root/etc/machine-id"

# The whole root is the initramfs: no disk driver needed, systemd runs
# from it as from any root.
(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) > "$work/root.cpio"
say "initramfs: $(du -m "$work/root.cpio" | cut -f1) MiB ($(elapsed "$t0") s so far)"
rm -rf "$root"

console=$work/console.log
rm -f "$console"
t1=$(now)
qstatus=0
limit=${TAVRIN_QEMU_TIMEOUT:-900}
timeout -k 10 "$limit" qemu-system-x86_64 -accel tcg -machine pc -cpu max -smp 2 -m 2048 -nodefaults \
  -no-reboot -display none -monitor none -serial "file:$console" \
  -kernel "$vmlinuz" -initrd "$work/root.cpio" \
  -append "console=ttyS0 panic=-1 loglevel=3 rdinit=/lib/systemd/systemd systemd.show_status=0" \
  < /dev/null > "$work/qemu.log" 2>&1 || qstatus=$?
rm -f "$work/root.cpio"
tr -d '\r' < "$console" > "$work/console.txt"
say "VM ran $(elapsed "$t1") s (qemu status $qstatus); console in $work/console.txt"
grep '^@@' "$work/console.txt" || true
[ "$qstatus" -eq 0 ] || { tail -n 60 "$work/console.txt" >&2; fail "qemu status $qstatus"; }
grep -q '^@@done' "$work/console.txt" || { tail -n 60 "$work/console.txt" >&2; fail "the checks did not finish"; }
! grep -q '^@@check FAIL' "$work/console.txt" || fail "$(grep -c '^@@check FAIL' "$work/console.txt") checks failed"
say "$(grep -c '^@@check ok' "$work/console.txt") checks passed in $(elapsed "$t0") s"
