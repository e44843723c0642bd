#!/bin/sh
# /init of the kernel test's virtual machine (busybox sh). It loads the
# kernel's own drivers, then plays the behaviour cases under /tavrin/scenarios
# (the configuration and board script of each NAME.t) against the unmodified
# daemon and reports on the serial console in lines that begin with "@@" (the
# host reads only those), then powers off.
#
# The expander is i2c-stub at 0x20: plain memory, so this script plays the
# chip. For each button change it writes the input port word (0x00) and the
# interrupt status word (0x4C), drives the interrupt line (gpio-mockup line 35)
# low, waits for the pass that the edge starts, and then clears the status word
# and lets the line go high again, as the chip does when its input port is read.
# A change whose wait the daemon's 2-second timeout ends first is made again
# from a fresh wait (a "@@redo" line), so that a slow machine gives a slow run.
set -euo pipefail

PATH=/bin:/sbin:/usr/bin:/usr/sbin
export PATH

fatal_rc=0
finish() {
  rc=$?
  [ "$fatal_rc" -ne 0 ] && rc=$fatal_rc
  if [ "$rc" -ne 0 ]; then
    echo "@@abort status $rc"
    # What the daemon and the reader had got to in the scenario that stopped.
    if [ -n "${name:-}" ]; then
      [ -f "$RES/$name.out" ] && sed "s/^/@@daemon /" "$RES/$name.out"
      [ -f "$RES/$name.events" ] && sed "s/^/@@events /" "$RES/$name.events"
    fi
    # The kernel's messages since /init started, not those of its boot.
    dmesg 2>/dev/null | sed -n '/Run \/init as init process/,$p' | tail -n 40 | sed 's/^/@@dmesg /' || true
  fi
  echo "@@done"
  poweroff -f
}
trap finish EXIT

/bin/busybox mkdir -p /proc /sys /dev /tmp /run
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox mount -t debugfs debugfs /sys/kernel/debug
/bin/busybox mount -t tmpfs tmpfs /tmp

echo "@@uptime-start $(cut -d' ' -f1 /proc/uptime)"
echo "@@kernel $(uname -r)"

die() { echo "@@fatal $*"; fatal_rc=1; exit 1; }

failures=0
check() { # NAME OK? DETAIL
  if [ "$2" = 1 ]; then
    echo "@@check ok $1"
  else
    echo "@@check FAIL $1: $3"
    failures=$((failures + 1))
  fi
}

# ---- the kernel's drivers ---------------------------------------------------
for m in evdev uinput i2c-dev; do
  insmod "/lib/modules/tavrin/$m.ko" || die "insmod $m"
done
insmod /lib/modules/tavrin/i2c-stub.ko chip_addr=0x20,0x34 || die "insmod i2c-stub"
# One chip of 64 lines at base 0, so that line 35 is the sysfs gpio35.
insmod /lib/modules/tavrin/gpio-mockup.ko gpio_mockup_ranges=0,64 || die "insmod gpio-mockup"

[ -c /dev/uinput ] || die "no /dev/uinput"
[ -c /dev/i2c-0 ] || die "i2c-stub did not become /dev/i2c-0 ($(ls /sys/class/i2c-dev 2>&1))"
adapters=$(ls /sys/class/i2c-adapter)
check i2c-stub-is-bus-0 "$([ "$adapters" = i2c-0 ] && echo 1 || echo 0)" "adapters: $adapters"
chipdir=$(ls -d /sys/kernel/debug/gpio-mockup/gpiochip* | head -n 1)
[ -n "$chipdir" ] || die "gpio-mockup made no chip"
base=$(cat "/sys/class/gpio/$(basename "$chipdir")/base")
check gpio-chip-base-0 "$([ "$base" = 0 ] && echo 1 || echo 0)" "base $base"
LEVEL=$chipdir/35
[ -e "$LEVEL" ] || die "no line 35 on $chipdir"

HOMEDIR=/home/tavrin
mkdir -p "$HOMEDIR"
DAEMON=/usr/bin/tavrin_gpio_management
PROBE=/usr/bin/tavrin-vmprobe
RES=/tmp/results
mkdir -p "$RES"

xw() { i2cset -y 0 0x20 "$1" "$2" w || die "i2cset 0x20 $1 $2"; }
xr() { i2cget -y 0 0x20 "$1" w || die "i2cget 0x20 $1"; }
hex4() { printf '0x%04x' "$1"; }

# The chip's power-on register values (the i2c-stub starts all zero); the input
# port reads every line high: buttons released.
expander_power_on() {
  xw 0x00 0xffff
  xw 0x02 0xffff
  xw 0x04 0x0000
  xw 0x06 0xffff
  xw 0x40 0xffff
  xw 0x42 0xffff
  xw 0x44 0x0000
  xw 0x46 0x0000
  xw 0x48 0xffff
  xw 0x4a 0xffff
  xw 0x4c 0x0000
  i2cset -y 0 0x34 0x4a 0x00 b || die "i2cset 0x34"
}

# Every word register of the expander, one "cc vvvv" line per command byte.
dump_words() { # FILE
  i2cdump -y 0 0x20 w > "$1.raw" || die "i2cdump"
  awk 'function hex(s,  i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
       /^[0-9a-f][0-9a-f]: / { b = hex(substr($1, 1, 2)); for (i = 2; i <= NF; i++) printf "%02x %s\n", b + i - 2, $i }' "$1.raw" > "$1"
  [ "$(wc -l < "$1")" -eq 256 ] || die "i2cdump gave $(wc -l < "$1") words: $(head -n 3 "$1.raw")"
}

mask=0
bits_of() { # line numbers -> $mask
  mask=0
  for n in "$@"; do
    case "$n" in *[!0-9]*|'') die "bad line number '$n'" ;; esac
    [ "$n" -le 15 ] || die "line $n is not an expander line"
    mask=$((mask | (1 << n)))
  done
}

send_file() { # TAG FILE
  echo "@@file $1"
  base64 < "$2" | sed 's/^/@@b64 /'
  echo "@@endfile"
}

STATE=
remember() { STATE=$1; }
state_field() { # NAME -> value from the last "idle ..." line
  for kv in $STATE; do
    case "$kv" in "$1="*) echo "${kv#*=}"; return ;; esac
  done
  die "no $1 in '$STATE'"
}

# Every change starts right after a pass, so that the wait's 2-second timeout
# does not fall between the register writes and the edge: an edge with nothing
# changed makes the daemon scan once and print nothing.
fresh_wait() {
  out=$($PROBE pulse "$pid" "$LEVEL") || die "refresh pulse"
  remember "$out"
}

# How often a change is made again when the timeout keeps coming first.
REDO_LIMIT=10
redos=0

# make_change fresh|same edge|missed REG=WORD...: one change of the chip. The
# probe writes the words once it has seen the daemon still in the wait, then
# (edge) drives the line and waits for the pass, or (missed) sees the daemon
# stay in that wait. "fresh" begins with a fresh wait and makes the change
# again from another one when the timeout ended that wait first (nothing was
# written, so no pass saw any of it); "same" keeps the wait of a missed
# change before it, which a timeout pass would already have read, so there
# it fails.
make_change() {
  change_wait=$1 change_how=$2
  shift 2
  change_tries=0
  while :; do
    [ "$change_wait" = same ] || fresh_wait
    sleeps=$(state_field sleeps)
    change_rc=0
    if [ "$change_how" = edge ]; then
      out=$($PROBE pulse "$pid" "$LEVEL" 30 "$sleeps" "$@") || change_rc=$?
    else
      out=$($PROBE write "$pid" "$sleeps" "$@") || change_rc=$?
    fi
    [ "$change_rc" -eq 0 ] && break
    [ "$change_rc" -eq 3 ] && [ "$change_wait" = fresh ] || die "$change_how change $*"
    change_tries=$((change_tries + 1))
    [ "$change_tries" -lt "$REDO_LIMIT" ] || die "the timeout came before the change $change_tries times"
    redos=$((redos + 1))
    echo "@@redo ${name:-}: the 2-second timeout ended the wait before the $change_how change $*"
  done
  remember "$out"
  [ "$change_how" = edge ] || return 0
  echo "@@wake $(state_field woke_us)"
  xw 0x4c 0x0000
}

# change fresh|same REG=WORD...: a change and the pass its edge starts.
change() {
  change_at=$1
  shift
  make_change "$change_at" edge "$@"
}

# The lines of one headed block of a case file: block NAME FILE
block() {
  awk -v want="== $1 ==" '/^== [a-z]+ ==$/ { on = ($0 == want); next } on' "$2"
}

run_scenario() { # NAME FILE
  name=$1
  scn=$RES/$name.script
  block script "$2" > "$scn"
  echo "@@begin $name"
  [ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
  echo 1 > "$LEVEL"
  expander_power_on
  dump_words "$RES/$name.regs-before"

  rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
  block config "$2" > "$HOMEDIR/.tavrin_gpio_mapping.conf"
  (cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.out" 2>&1 &
  pid=$!
  out=$($PROBE idle "$pid" 60) || die "the daemon never blocked in its wait"
  remember "$out"

  # The expander after start-up: pulls on, interrupts unmasked, nothing else.
  check "$name/pull-enable" "$([ "$(xr 0x46)" = 0xffff ] && echo 1 || echo 0)" "0x46 reads $(xr 0x46)"
  check "$name/interrupt-mask" "$([ "$(xr 0x4a)" = 0x0000 ] && echo 1 || echo 0)" "0x4a reads $(xr 0x4a)"
  dump_words "$RES/$name.regs-after"
  changed=$( (diff "$RES/$name.regs-before" "$RES/$name.regs-after" || true) | sed -n 's/^+\([0-9a-f][0-9a-f]\) /\1=/p' | tr '\n' ' ')
  check "$name/registers-written" "$([ "$changed" = "46=ffff 4a=0000 " ] && echo 1 || echo 0)" \
    "words changed by the start-up: '$changed'"

  dev=$($PROBE find uinput-sample 10) || die "no device uinput-sample"
  $PROBE info "$dev" > "$RES/$name.info" || die "info $dev"
  awk -v RS= '/N: Name="uinput-sample"/' /proc/bus/input/devices > "$RES/$name.procdev"
  $PROBE events "$dev" > "$RES/$name.events" 2> "$RES/$name.events-err" &
  rpid=$!
  $PROBE wait-line "$RES/$name.events" READY 10 || die "the event reader did not start"

  levels=65535
  missed=0
  exited=0
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    set -- $line
    [ $# -eq 0 ] && continue
    cmd=$1
    shift
    case "$cmd" in
      press|release)
        bits_of "$@"
        # After a missed change the wait is still the fresh one from before it.
        wait_kind=fresh
        [ "$missed" = 0 ] || wait_kind=same
        if [ "$cmd" = press ]; then levels=$((levels & ~mask)); else levels=$((levels | mask)); fi
        change "$wait_kind" "0x00=$(hex4 "$levels")" "0x4c=$(hex4 "$mask")"
        missed=0
        ;;
      press-missed|release-missed)
        bits_of "$@"
        wait_kind=fresh
        [ "$missed" = 0 ] || wait_kind=same
        if [ "$cmd" = press-missed ]; then levels=$((levels & ~mask)); else levels=$((levels | mask)); fi
        make_change "$wait_kind" missed "0x00=$(hex4 "$levels")"
        missed=1
        ;;
      glitch)
        bits_of "$@"
        wait_kind=fresh
        [ "$missed" = 0 ] || wait_kind=same
        change "$wait_kind" "0x4c=$(hex4 "$mask")"
        missed=0
        ;;
      advance)
        # Real time here: every 2 s of it is one wait that times out.
        count=$(($1 / 2000))
        [ "$count" -gt 0 ] || [ "$missed" = 0 ] || die "$name: 'advance $1' ends no wait"
        if [ "$count" -gt 0 ]; then
          sleeps=$(state_field sleeps)
          reads=$(state_field reads)
          out=$($PROBE timeouts "$pid" "$count" "$sleeps" "$reads" $((count * 2 + 30))) || die "advance $1"
          remember "$out"
        fi
        missed=0
        ;;
      wait) ;;
      axp209)
        i2cset -y 0 0x34 0x4a "$1" b || die "i2cset 0x34 0x4a $1"
        ;;
      sigint)
        kill -INT "$pid"
        exited=1
        break
        ;;
      *) die "$name: the kernel test cannot play '$cmd'" ;;
    esac
  done < "$scn"
  [ "$exited" = 1 ] || kill -INT "$pid"
  $PROBE exited "$pid" 30 || die "the daemon did not end after SIGINT"
  status=0
  wait "$pid" || status=$?
  echo "$status" > "$RES/$name.exit"
  check "$name/exit-status" "$([ "$status" = 0 ] && echo 1 || echo 0)" "exit status $status"
  rstatus=0
  if ! $PROBE wait-line "$RES/$name.events" GONE 10; then
    # A device that outlives the daemon keeps the reader blocked for good.
    kill "$rpid" 2> /dev/null || true
  fi
  wait "$rpid" || rstatus=$?
  check "$name/reader-saw-removal" "$([ "$rstatus" = 0 ] && grep -qx GONE "$RES/$name.events" && echo 1 || echo 0)" \
    "reader status $rstatus: $(cat "$RES/$name.events-err")"
  gone=1
  grep -q 'N: Name="uinput-sample"' /proc/bus/input/devices && gone=0
  check "$name/device-gone" "$gone" "uinput-sample still in /proc/bus/input/devices"

  send_file "$name/out" "$RES/$name.out"
  send_file "$name/events" "$RES/$name.events"
  send_file "$name/info" "$RES/$name.info"
  send_file "$name/procdev" "$RES/$name.procdev"
  send_file "$name/exit" "$RES/$name.exit"
  echo "@@end $name"
}

for case_file in /tavrin/scenarios/*.t; do
  name=$(basename "$case_file" .t)
  run_scenario "$name" "$case_file"
done

# Checks of their own (one file each, see checks/README), run in this shell so
# that they share its helpers; each starts and stops its own daemon.
for chk in /tavrin/checks/*.sh; do
  [ -f "$chk" ] || continue
  name=check-$(basename "$chk" .sh)
  echo "@@begin $name"
  . "$chk"
  echo "@@end $name"
done
name=

# Nothing that the drivers did on the daemon's behalf made the kernel complain.
complaints=$(dmesg | grep -E 'WARNING:|BUG:|Oops|Call Trace|general protection' || true)
check kernel-log-clean "$([ -z "$complaints" ] && echo 1 || echo 0)" "$(echo "$complaints" | head -n 5)"
[ -z "$complaints" ] || dmesg | sed 's/^/@@dmesg /'

echo "@@redos $redos"
echo "@@uptime-end $(cut -d' ' -f1 /proc/uptime)"
echo "@@failures $failures"
