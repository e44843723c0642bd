#!/bin/sh
# Run inside the systemd virtual machine by tavrin-vm-check.service, once
# the system is up: the project's unit as systemd 252 runs it, with the
# package installed by dpkg and the kernel's simulated chips (i2c-stub at
# 0x20 as the expander, gpio-mockup line 35 as its interrupt line). It
# reports "@@check ok NAME" or "@@check FAIL NAME: detail" lines on the
# console, then "@@done", and powers the machine off.
set -u
exec > /dev/ttyS0 2>&1
PATH=/usr/sbin:/usr/bin:/sbin:/bin
UNIT=tavrin_gpio_management
PROBE=/usr/local/bin/tavrin-vmprobe
failures=0
check() { # NAME OK? DETAIL
  if [ "$2" = 1 ]; then echo "@@check ok $1"; else echo "@@check FAIL $1: $3"; failures=$((failures + 1)); fi
}
is() { [ "$1" = "$2" ] && echo 1 || echo 0; }
prop() { systemctl show -P "$1" "$UNIT"; }
# until COMMAND... succeeds, at most $1 seconds
until_ok() {
  t=$1
  shift
  while ! "$@" > /dev/null 2>&1; do
    [ "$t" -gt 0 ] || return 1
    sleep 1
    t=$((t - 1))
  done
}
status_is() { [ "$(prop StatusText)" = "$1" ]; }
xw() { i2cset -y 0 0x20 "$1" "$2" w; }
LEVEL=$(ls -d /sys/kernel/debug/gpio-mockup/gpiochip*/35 2>/dev/null | head -n 1)
# A press of expander line 6 and its release, as the chip shows them: the
# input port and status words, then the interrupt line low until the
# daemon's pass has read them.
press6() {
  xw 0x00 0xffbf
  xw 0x4c 0x0040
  echo 0 > "$LEVEL"
  sleep 1
  xw 0x4c 0x0000
  echo 1 > "$LEVEL"
}
release6() {
  xw 0x00 0xffff
  xw 0x4c 0x0040
  echo 0 > "$LEVEL"
  sleep 1
  xw 0x4c 0x0000
  echo 1 > "$LEVEL"
}

# The chip's power-on register values (i2c-stub starts all zero); the input
# port reads every line high: buttons released.
expander_power_on() {
  for rw in 0x00=0xffff 0x02=0xffff 0x04=0x0000 0x06=0xffff 0x40=0xffff 0x42=0xffff \
    0x44=0x0000 0x46=0x0000 0x48=0xffff 0x4a=0xffff 0x4c=0x0000; do
    xw "${rw%=*}" "${rw#*=}"
  done
}

echo "@@begin systemd $(systemctl --version | head -n 1)"
check chips "$([ -c /dev/i2c-0 ] && [ -n "$LEVEL" ] && echo 1 || echo 0)" \
  "i2c: $(ls /dev/i2c-* 2>&1); gpio-mockup: $(ls /sys/kernel/debug/gpio-mockup 2>&1)"
expander_power_on
echo 1 > "$LEVEL"
systemctl enable --now "$UNIT" > /dev/null 2>&1
check enabled "$(is "$(systemctl is-enabled "$UNIT")" enabled)" "$(systemctl is-enabled "$UNIT")"
until_ok 60 systemctl is-active --quiet "$UNIT"
check started "$(is "$(prop ActiveState)" active)" "$(systemctl status "$UNIT" | head -n 20)"
check notify-type "$(is "$(prop Type)" notify)" "Type=$(prop Type)"
check ready-status "$(is "$(prop StatusText)" 'Running: 2 mappings')" "StatusText=$(prop StatusText)"
check keyboard-there-when-ready \
  "$(grep -q 'N: Name="uinput-sample"' /proc/bus/input/devices && echo 1 || echo 0)" \
  "$(cat /proc/bus/input/devices)"
check watchdog "$(is "$(prop WatchdogUSec)" 30s)" "WatchdogUSec=$(prop WatchdogUSec)"

# A key, and a command that leaves a flag file in the system's /tmp, /run
# and /var, where this service (another unit) sees it.
kbd=$($PROBE find uinput-sample 10)
$PROBE events "$kbd" > /tmp/events 2>&1 &
reader=$!
until_ok 10 grep -q READY /tmp/events
press6
release6
until_ok 10 grep -qx 'KEY 30 0' /tmp/events
check key "$(grep -c -x -e 'KEY 30 1' -e 'KEY 30 0' /tmp/events | grep -qx 2 && echo 1 || echo 0)" \
  "events: $(tr '\n' ';' < /tmp/events)"
echo 1 > "$LEVEL"
# Line 7: its command.
xw 0x00 0xff7f
xw 0x4c 0x0080
echo 0 > "$LEVEL"
sleep 1
xw 0x4c 0x0000
echo 1 > "$LEVEL"
xw 0x00 0xffff
xw 0x4c 0x0080
echo 0 > "$LEVEL"
sleep 1
xw 0x4c 0x0000
echo 1 > "$LEVEL"
until_ok 10 test -e /var/tmp/tavrin-flag
for f in /tmp/tavrin-flag /run/tavrin-flag /var/tmp/tavrin-flag; do
  check "command-writes-${f%/*}" "$([ -e "$f" ] && echo 1 || echo 0)" "no $f; $(journalctl -u "$UNIT" -b --no-pager | tail -n 15)"
done

# Reload: the status follows the new file.
printf '6\n6,KEYBOARD,KEY_B,b,six\n' > /etc/tavrin_gpio_mapping.conf
reload_out=$(systemctl reload "$UNIT" 2>&1; echo "status $?")
until_ok 20 status_is 'Running: 1 mapping'
check reload "$(is "$(prop StatusText)" 'Running: 1 mapping')" \
  "StatusText=$(prop StatusText); reload: $reload_out; $(journalctl -b --no-pager | grep -v 'Timeout, forcing' | tail -n 25 | tr '\n' '|')"

# The watch is refused while the daemon runs.
watch_status=0
timeout 10 tavrin_gpio_management --watch > /tmp/watch.out 2>&1 || watch_status=$?
check watch-refused "$(is "$watch_status" 1)" "status $watch_status: $(cat /tmp/watch.out)"

# The stop: SIGTERM, the orderly shutdown.
main=$(prop MainPID)
systemctl stop "$UNIT"
check stopped "$(is "$(prop ActiveState)" inactive)" "ActiveState=$(prop ActiveState)"
check stop-status "$(is "$(prop ExecMainStatus)" 0)" "ExecMainStatus=$(prop ExecMainStatus) ExecMainCode=$(prop ExecMainCode)"
journal=$(journalctl -u "$UNIT" -b --no-pager _PID="$main")
check stop-by-sigterm "$(echo "$journal" | grep -q 'SIGTERM received, cleaning up and exiting' && echo 1 || echo 0)" "$(echo "$journal" | tail -n 10)"
check stop-in-order "$(echo "$journal" | grep -q 'DeInitiating interrupt' && echo 1 || echo 0)" "$(echo "$journal" | tail -n 10)"
check line-unexported "$([ ! -e /sys/class/gpio/gpio35 ] && echo 1 || echo 0)" "gpio35 still exported"
check keyboard-gone "$(grep -q 'N: Name="uinput-sample"' /proc/bus/input/devices && echo 0 || echo 1)" "uinput-sample still there"
kill "$reader" 2> /dev/null

# A stalled loop: the watchdog ends it and Restart= starts it again.
systemctl start "$UNIT"
until_ok 60 systemctl is-active --quiet "$UNIT"
stalled=$(prop MainPID)
restarts=$(prop NRestarts)
kill -STOP "$stalled"
restarted() { [ "$(prop MainPID)" != "$stalled" ] && [ "$(prop MainPID)" != 0 ] && systemctl is-active --quiet "$UNIT"; }
until_ok 90 restarted
check watchdog-restart "$(restarted && echo 1 || echo 0)" \
  "MainPID $(prop MainPID) (stalled $stalled), NRestarts $(prop NRestarts) (was $restarts), $(journalctl -u "$UNIT" -b --no-pager | grep -i watchdog | tail -n 3)"

# systemd's own score of the unit.
score=$(systemd-analyze security "$UNIT" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
check exposure "$(awk -v e="${score:-99}" 'BEGIN { print (e <= 6.0) ? 1 : 0 }')" "exposure ${score:-none}"
echo "@@exposure $score"

systemctl stop "$UNIT"
echo "@@failures $failures"
echo "@@done"
systemctl poweroff --force --force
