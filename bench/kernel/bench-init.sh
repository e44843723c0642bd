#!/bin/sh
# /init of the benchmark's virtual machine (busybox sh): the kernel's own
# drivers as in the kernel test, then the daemon and the probe in turn on the
# same button events, first with standard output to a file, then to a pipe
# drained at serial-console speed. Results are "@@" lines on the console.
set -eu
PATH=/bin:/sbin:/usr/bin:/usr/sbin
export PATH

finish() {
  rc=$?
  [ "$rc" -eq 0 ] || echo "@@abort status $rc"
  echo "@@done"
  poweroff -f
}
trap finish EXIT
die() { echo "@@fatal $*"; exit 1; }

mkdir -p /proc /sys /dev /tmp /run
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t debugfs debugfs /sys/kernel/debug
mount -t tmpfs tmpfs /tmp

for m in evdev uinput i2c-dev; do
  insmod "/lib/modules/tavrin/$m.ko" || die "insmod $m"
done
insmod /lib/modules/tavrin/i2c-stub.ko chip_addr=0x20,0x34 || die "insmod i2c-stub"
insmod /lib/modules/tavrin/gpio-mockup.ko gpio_mockup_ranges=0,64 || die "insmod gpio-mockup"
chipdir=$(ls -d /sys/kernel/debug/gpio-mockup/gpiochip* | head -n 1)
LEVEL=$chipdir/35
[ -e "$LEVEL" ] || die "no line 35"

HOMEDIR=/home/tavrin
mkdir -p "$HOMEDIR"
cp /tavrin/mapping.conf "$HOMEDIR/.tavrin_gpio_mapping.conf"
OUT=/tmp/bench
mkdir -p "$OUT"
EDGES=${BENCH_EDGES:-150}
IDLE=${BENCH_IDLE_S:-12}

round() { # LABEL MODE EDGES IDLE_S COUNT_EDGES DEVICE PROGRAM
  tavrin-vmbench round "$1" "$2" "$3" "$4" "$5" "$LEVEL" "$6" "$HOMEDIR" "$OUT" "$7" ||
    die "round $1 $2"
}
daemon() { round daemon "$@" uinput-sample /usr/bin/tavrin_gpio_management; }
# Long presses of 200 ms, with their own configuration: how long after its
# mark each one's key comes.
holds() { # LABEL PRESSES PROGRAM
  cp /tavrin/holds.conf "$HOMEDIR/.tavrin_gpio_mapping.conf"
  tavrin-vmbench holds "$1" "$2" 200 "$LEVEL" uinput-sample "$HOMEDIR" "$OUT" "$3" ||
    die "holds $1"
  cp /tavrin/mapping.conf "$HOMEDIR/.tavrin_gpio_mapping.conf"
}
probe() { round probe "$@" tavrin-probe /usr/bin/tavrin-probe; }

# What the programs wrote on standard error, for the host to show.
report_errors() {
  for f in "$OUT"/*.err; do
    [ -s "$f" ] && sed "s|^|@@stderr ${f##*/}: |" "$f"
  done
  return 0
}

echo "@@kernel $(uname -r)"
if [ "${BENCH_VERSUS:-0}" = 1 ]; then
  # Two builds of the daemon in turns, the first one first in odd rounds and
  # second in even ones, so that neither always follows the other; the calls
  # counted in the first round of each.
  ROUNDS=${BENCH_ROUNDS:-8}
  build() { # WHICH ROUND MODE COUNT_EDGES
    path=/usr/bin/tavrin_gpio_management
    [ "$1" = daemon ] || path=$path.other
    round "$1-r$2" "$3" "$EDGES" 0 "$4" uinput-sample "$path"
  }
  for mode in file pipe; do
    r=1
    while [ "$r" -le "$ROUNDS" ]; do
      count=0
      [ "$r" -eq 1 ] && [ "$mode" = file ] && count=40
      if [ $((r % 2)) -eq 1 ]; then
        build daemon "$r" "$mode" "$count"
        build other "$r" "$mode" "$count"
      else
        build other "$r" "$mode" "$count"
        build daemon "$r" "$mode" "$count"
      fi
      r=$((r + 1))
    done
  done
  r=1
  while [ "$r" -le "$ROUNDS" ]; do
    if [ $((r % 2)) -eq 1 ]; then
      holds "daemon-r$r" 20 /usr/bin/tavrin_gpio_management
      holds "other-r$r" 20 /usr/bin/tavrin_gpio_management.other
    else
      holds "other-r$r" 20 /usr/bin/tavrin_gpio_management.other
      holds "daemon-r$r" 20 /usr/bin/tavrin_gpio_management
    fi
    r=$((r + 1))
  done
  report_errors
  exit 0
fi
# Turn about, in short rounds, so that a slower stretch of the host weighs
# on both alike; the idle window and the counted edges only once each.
daemon file "$EDGES" "$IDLE" 40
probe file "$EDGES" "$IDLE" 40
for round in 2 3 4; do
  daemon file "$EDGES" 0 0
  probe file "$EDGES" 0 0
done
for round in 1 2 3 4; do
  daemon pipe "$EDGES" 0 0
  probe pipe "$EDGES" 0 0
done
holds daemon 40 /usr/bin/tavrin_gpio_management
report_errors
echo "@@trace-bytes daemon-pipe $(wc -c < "$OUT/daemon-pipe.out")"
