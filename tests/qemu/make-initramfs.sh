#!/usr/bin/env bash
# Assembles the kernel test's initramfs: busybox, the daemon and the probe with
# the shared libraries they load, i2c-tools, udevadm, the kernel's own
# modules for KVER plus the gpio-mockup module built for it, the behaviour
# cases (each with its configuration and board script) and the VM's init
# script.
#
#   make-initramfs.sh OUT.cpio.gz KVER GPIO_MOCKUP_KO DAEMON PROBE CASE.t...
set -euo pipefail

fail() { echo "make-initramfs: $*" >&2; exit 1; }
[ $# -ge 6 ] || fail "usage: make-initramfs.sh OUT KVER GPIO_MOCKUP_KO DAEMON PROBE CASE.t..."
out=$1 kver=$2 mockup=$3 daemon=$4 probe=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d "${out%/*}/initramfs.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,lib/modules/tavrin,etc,proc,sys,dev,tmp,run,home,tavrin/scenarios}

busybox=$(command -v busybox || true)
[ -n "$busybox" ] || fail "busybox not found (package busybox-static)"
# Every applet but the i2c ones: those come from i2c-tools.
for applet in $("$busybox" --list); do
  case "$applet" in busybox | i2c*) continue ;; esac
  ln -s busybox "$root/bin/$applet"
done

# A program and every shared library it loads, at the same paths as here.
copy_with_libs() { # SOURCE DEST_IN_ROOT
  cp "$1" "$root$2"
  local lib
  while read -r lib; do
    [ -n "$lib" ] || continue
    mkdir -p "$root$(dirname "$lib")"
    [ -e "$root$lib" ] || cp -L "$lib" "$root$lib"
  done < <(ldd "$1" 2>/dev/null | awk '/=> \// { print $3 } /^\t\/[^ ]+ \(/ { print $1 }')
}

# busybox-static needs nothing more; Debian's other busybox package replaces
# it on some machines and then brings its libraries along.
copy_with_libs "$busybox" /bin/busybox

[ -x "$daemon" ] || fail "no daemon at $daemon"
[ -x "$probe" ] || fail "no probe at $probe"
copy_with_libs "$daemon" /usr/bin/tavrin_gpio_management
copy_with_libs "$probe" /usr/bin/tavrin-vmprobe
for tool in i2cset i2cget i2cdump; do
  path=$(command -v "$tool" || true)
  [ -n "$path" ] || fail "$tool not found (package i2c-tools)"
  copy_with_libs "$path" "/usr/sbin/$tool"
done
# udev's builtins, run one at a time with "udevadm test-builtin": what udev
# would tag the daemon's devices with.
udevadm=$(command -v udevadm || true)
[ -n "$udevadm" ] || fail "udevadm not found (package udev)"
copy_with_libs "$udevadm" /usr/bin/udevadm

moddir=/lib/modules/$kver
[ -d "$moddir" ] || fail "no modules at $moddir (package linux-image-$kver)"
for m in evdev uinput i2c-dev i2c-stub; do
  f=$(find "$moddir/kernel" -name "$m.ko" -o -name "$m.ko.xz" -o -name "$m.ko.zst" | head -n 1)
  [ -n "$f" ] || fail "module $m not found under $moddir"
  case "$f" in
    *.xz) xz -dc "$f" > "$root/lib/modules/tavrin/$m.ko" ;;
    *.zst) zstd -qdc "$f" > "$root/lib/modules/tavrin/$m.ko" ;;
    *) cp "$f" "$root/lib/modules/tavrin/$m.ko" ;;
  esac
done
cp "$mockup" "$root/lib/modules/tavrin/gpio-mockup.ko"

cp "$here/vm-init.sh" "$root/init"
chmod 755 "$root/init"
for s in "$@"; do cp "$s" "$root/tavrin/scenarios/"; done
mkdir -p "$root/tavrin/checks"
for c in "$here"/checks/*.sh; do [ -f "$c" ] && cp "$c" "$root/tavrin/checks/"; done

(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 > "$out.tmp"
mv "$out.tmp" "$out"
