#!/usr/bin/env bash
# Builds gpio-mockup, the kernel's GPIO testing driver, as an out-of-tree module
# for Debian's kernel KVER, which does not ship it. The sources come from
# Debian's linux-source tarball (only the few files needed are extracted) and
# the module is built against the matching linux-headers package. The kernel
# is built without CONFIG_IRQ_SIM, so its interrupt simulator is compiled into
# the same module.
#
#   build-gpio-mockup.sh KVER CACHE_DIR
#
# Prints the path of the module. A module already built by the same version of
# this script for the same kernel is reused.
set -euo pipefail

kver=${1:?usage: build-gpio-mockup.sh KVER CACHE_DIR}
cache=${2:?usage: build-gpio-mockup.sh KVER CACHE_DIR}

fail() { echo "build-gpio-mockup: $*" >&2; exit 1; }

headers=/lib/modules/$kver/build
[ -e "$headers/Makefile" ] || fail "no kernel headers at $headers (package linux-headers-$kver)"

# The source tarball whose upstream version is the kernel's (6.1 for 6.1.0-N-amd64).
series=$(echo "$kver" | sed -E 's/^([0-9]+\.[0-9]+).*/\1/')
tarball=/usr/src/linux-source-$series.tar.xz
[ -f "$tarball" ] || fail "no kernel source at $tarball (package linux-source-$series)"

self_sum=$(sha256sum "$0" | cut -c1-16)
tar_id=$(stat -c '%s-%Y' "$tarball")
out=$cache/gpio-mockup-$kver
mkdir -p "$cache"
# Test runs that share the cache build the module once, one at a time.
exec 9> "$cache/.gpio-mockup-$kver.lock"
flock 9 || fail "cannot lock $cache/.gpio-mockup-$kver.lock"
# The headers' symbol versions too: an updated kernel package can keep its
# ABI name and still refuse a module built against the old one.
symvers=$(sha256sum "$headers/Module.symvers" 2>/dev/null | cut -c1-16) || symvers=none
stamp="$self_sum $tar_id $symvers"
if [ -f "$out/gpio-mockup.ko" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "$out/gpio-mockup.ko"
  exit 0
fi

rm -rf "$out"
mkdir -p "$out/src"
top=linux-source-$series
tar -xJf "$tarball" -C "$out/src" \
  "$top/drivers/gpio/gpio-mockup.c" \
  "$top/drivers/gpio/gpiolib.h" \
  "$top/kernel/irq/irq_sim.c" ||
  fail "could not extract gpio-mockup and irq_sim from $tarball"

build=$out/build
mkdir -p "$build"
# The module is named gpio-mockup, so its main source gets another name.
cp "$out/src/$top/drivers/gpio/gpio-mockup.c" "$build/mockup-core.c"
cp "$out/src/$top/drivers/gpio/gpiolib.h" "$build/gpiolib.h"
cp "$out/src/$top/kernel/irq/irq_sim.c" "$build/irq_sim.c"
# irq_to_desc() is not exported to modules; generic_handle_irq() runs the same
# flow handler (handle_simple_irq, installed by the simulator) through the
# exported path.
grep -q 'handle_simple_irq(irq_to_desc(irqnum));' "$build/irq_sim.c" ||
  fail "irq_sim.c of $tarball does not look as expected"
sed -i 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' "$build/irq_sim.c"
cat > "$build/Kbuild" <<'EOF'
obj-m := gpio-mockup.o
gpio-mockup-y := mockup-core.o irq_sim.o
EOF

if ! make -s -C "$headers" M="$build" modules > "$out/build.log" 2>&1; then
  cat "$out/build.log" >&2
  fail "module build failed"
fi
cp "$build/gpio-mockup.ko" "$out/gpio-mockup.ko"
rm -rf "$out/src"
echo "$stamp" > "$out/stamp"
echo "$out/gpio-mockup.ko"
