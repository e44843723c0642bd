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
# A change of expander line N, as the chip shows it: the input port and
# status words, then the interrupt line low until the daemon's pass has read
# them. levels holds the input port's word.
levels=65535
change() { # press|release N
  bit=$((1 << $2))
  if [ "$1" = press ]; then levels=$((levels & ~bit)); else levels=$((levels | bit)); fi
  xw 0x00 "$(printf '0x%04x' "$levels")"
  xw 0x4c "$(printf '0x%04x' "$bit")"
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
change press 6
change release 6
until_ok 10 grep -qx 'KEY 30 0' /tmp/events
check key "$(grep -c -x -e 'KEY 30 1' -e 'KEY 30 0' /tmp/events | grep -qx 2 && echo 1 || echo 0)" \
  "events: $(tr '\n' ';' < /tmp/events)"
# Line 7: its command.
change press 7
change release 7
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

# The control socket, in the unit's runtime directory: root's alone.
sock=/run/tavrin_gpio_management/control.sock
check control-socket "$(is "$(stat -c '%F %a %U %G' "$sock" 2>&1)" 'socket 600 root root')" \
  "$(stat -c '%F %a %U %G' "$sock" 2>&1)"
# A reload of a file with a typo fails and keeps the mappings in use, with
# one line that says why; no line of a reload says "runs with no mappings".
printf '6\n6,KEYBOARD,key_b,b,six\n' > /etc/tavrin_gpio_mapping.conf
bad_status=0
bad_out=$(systemctl reload "$UNIT" 2>&1) || bad_status=$?
check reload-bad-file-fails "$([ "$bad_status" != 0 ] && echo 1 || echo 0)" "status $bad_status: $bad_out"
check reload-bad-file-keeps "$(prop StatusText | grep -q '1 mapping' && echo 1 || echo 0)" "StatusText=$(prop StatusText)"
unit_journal=$(journalctl -u "$UNIT" -b --no-pager)
check reload-says-why "$(echo "$unit_journal" | grep -q "line 2 dropped: unknown key 'key_b'.*keeping the mappings in use" && echo 1 || echo 0)" \
  "$(echo "$unit_journal" | grep -v 'Timeout, forcing' | tail -n 8 | tr '\n' '|')"
check reload-never-no-mappings "$(echo "$unit_journal" | grep -q 'runs with no mappings' && echo 0 || echo 1)" \
  "$(echo "$unit_journal" | grep 'runs with no mappings' | tr '\n' '|')"
printf '6\n6,KEYBOARD,KEY_B,b,six\n' > /etc/tavrin_gpio_mapping.conf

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

# The character-device line, and a chord, a pad button and a long press.
# The watchdog's SIGABRT left the sysfs export of the daemon it ended, which
# the next daemon found and kept: given back first, as after any kill.
systemctl stop "$UNIT"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 'TAVRIN_OPTIONS="--interrupt-line gpiochip0:35"' > /etc/default/tavrin_gpio_management
printf '%s\n' '6,7,8' '6,KEYBOARD,KEY_LEFTALT+KEY_F4,chord,close' '7,GAMEPAD,BTN_SOUTH,pad,a' \
  '8,KEYBOARD@500,KEY_ESC,hold,menu' > /etc/tavrin_gpio_mapping.conf
systemctl start "$UNIT"
until_ok 60 systemctl is-active --quiet "$UNIT"
# The line's consumer, as the kernel's list cuts it to 20 characters.
check chardev-line "$([ "$(prop StatusText)" = 'Running: 3 mappings' ] && [ ! -e /sys/class/gpio/gpio35 ] &&
  grep -q "gpio-35 .*tavrin_gpio_manage" /sys/kernel/debug/gpio && echo 1 || echo 0)" \
  "StatusText=$(prop StatusText); $(grep -A3 gpiochip /sys/kernel/debug/gpio | head -n 8 | tr '\n' '|')"
kbd=$($PROBE find uinput-sample 10)
pad=$($PROBE find 'uinput-sample gamepad' 10)
$PROBE events "$kbd" > /tmp/kbd-events 2>&1 &
kbd_reader=$!
$PROBE events "$pad" > /tmp/pad-events 2>&1 &
pad_reader=$!
until_ok 10 grep -q READY /tmp/kbd-events
until_ok 10 grep -q READY /tmp/pad-events
change press 6
change release 6
change press 7
change release 7
change press 8
until_ok 10 grep -qx 'KEY 1 1' /tmp/kbd-events
change release 8
until_ok 10 grep -qx 'KEY 1 0' /tmp/kbd-events
keys() { grep '^KEY' "$1" | grep -v ' 2$' | tr '\n' ';'; }
check chord "$(keys /tmp/kbd-events | grep -q 'KEY 56 1;KEY 62 1;KEY 62 0;KEY 56 0;' && echo 1 || echo 0)" \
  "keyboard: $(keys /tmp/kbd-events)"
check pad "$(is "$(keys /tmp/pad-events)" 'KEY 304 1;KEY 304 0;')" "pad: $(keys /tmp/pad-events)"
check hold "$(keys /tmp/kbd-events | grep -q 'KEY 1 1;KEY 1 0;$' && echo 1 || echo 0)" \
  "keyboard: $(keys /tmp/kbd-events)"
kill "$kbd_reader" "$pad_reader" 2> /dev/null
systemctl stop "$UNIT"
check chardev-stop "$(is "$(prop ExecMainStatus)" 0)" "ExecMainStatus=$(prop ExecMainStatus)"

# systemd's own score of the unit.
score=$(systemd-analyze security "$UNIT" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
check exposure "$(awk -v e="${score:-99}" 'BEGIN { print (e <= 6.0) ? 1 : 0 }')" "exposure ${score:-none}"
echo "@@exposure $score"

echo "@@failures $failures"
echo "@@done"
systemctl poweroff --force --force
