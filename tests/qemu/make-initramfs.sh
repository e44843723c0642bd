#!/usr/bin/env bash
# Assembles the initramfs of a virtual machine that runs the daemon on
# Debian's kernel, for the kernel test and the kernel benchmark alike:
# busybox, the kernel's own evdev, uinput, i2c-dev and i2c-stub modules for
# KVER with the gpio-mockup module built for it, the VM's init script, and
# what the caller adds: programs, each with the shared libraries it loads at
# the same paths as here, and files as they are.
#
#   make-initramfs.sh OUT.cpio.gz KVER GPIO_MOCKUP_KO INIT [ENTRY...]
#     --program SOURCE DEST   a program and its libraries; it replaces
#                             busybox's applet of the same name, if any
#     --file SOURCE DEST      a file
set -euo pipefail

fail() { echo "make-initramfs: $*" >&2; exit 1; }
[ $# -ge 4 ] || fail "usage: make-initramfs.sh OUT KVER GPIO_MOCKUP_KO INIT [--program|--file SOURCE DEST]..."
out=$1 kver=$2 mockup=$3 init=$4
shift 4

programs=() files=()
while [ $# -gt 0 ]; do
  [ $# -ge 3 ] || fail "$1 needs SOURCE and DEST"
  case "$1" in
    --program) [ -x "$2" ] || fail "no program at $2"; programs+=("$2" "$3") ;;
    --file) [ -f "$2" ] || fail "no file at $2"; files+=("$2" "$3") ;;
    *) fail "unknown entry '$1' (--program or --file)" ;;
  esac
  shift 3
done

busybox=$(command -v busybox || true)
[ -n "$busybox" ] || fail "busybox not found (package busybox-static)"
[ -r "$init" ] || fail "no init script at $init"
[ -r "$mockup" ] || fail "no gpio-mockup module at $mockup"
moddir=/lib/modules/$kver
[ -d "$moddir" ] || fail "no modules at $moddir (package linux-image-$kver)"

root=$(mktemp -d "${out%/*}/initramfs.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,lib/modules/tavrin,etc,proc,sys,dev,tmp,run,home,tavrin}

# A program and every shared library it loads, at the same paths as here.
copy_with_libs() { # SOURCE DEST_IN_ROOT
  mkdir -p "$root$(dirname "$2")"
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
replaced=" "
for ((i = 0; i < ${#programs[@]}; i += 2)); do
  replaced+="$(basename "${programs[i + 1]}") "
done
for applet in $("$busybox" --list); do
  [ "$applet" != busybox ] || continue
  case "$replaced" in *" $applet "*) continue ;; esac
  ln -s busybox "$root/bin/$applet"
done

for ((i = 0; i < ${#programs[@]}; i += 2)); do
  copy_with_libs "${programs[i]}" "${programs[i + 1]}"
done
for ((i = 0; i < ${#files[@]}; i += 2)); do
  mkdir -p "$root$(dirname "${files[i + 1]}")"
  cp "${files[i]}" "$root${files[i + 1]}"
done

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

cp "$init" "$root/init"
chmod 755 "$root/init"

(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 > "$out.tmp"
mv "$out.tmp" "$out"
