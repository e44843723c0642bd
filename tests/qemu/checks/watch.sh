# The watch mode on the real kernel (sourced by the VM's init):
#  1. with the right line, a press and a release are announced by the
#     interrupt (the edge through gpio-mockup and the sysfs value file),
#     with the mapping they set off; SIGINT gives status 0 and the summary;
#     the same through the GPIO character device (--interrupt-line by label);
#  2. with a wrong line that exists, the periodic read finds the press and
#     one line says that the line does not fire;
#  3. with nothing at the address, the start says so and what to try;
#  4. while the daemon runs, the watch refuses as a second daemon does.
# i2c-stub does not clear the status word or release INT when the input
# port is read, so this script does it once the watch has said its line.

w_conf='6,7
6,KEYBOARD,KEY_A,a,left
'

w_start() { # NAME [OPTIONS...]
  w_name=$1
  shift
  [ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
  echo 1 > "$LEVEL"
  expander_power_on
  printf '%s' "$w_conf" > "$HOMEDIR/.tavrin_gpio_mapping.conf"
  (cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" --watch "$@") > "$RES/$w_name.out" 2>&1 &
  w_pid=$!
  $PROBE wait-line "$RES/$w_name.out" 'watch: press and release each button in turn; Ctrl-C ends' 60 ||
    die "$w_name: the watch never said it was ready: $(cat "$RES/$w_name.out")"
}

# Until the output has a line matching the pattern (grep -E); the bound is a
# failsafe against a hang, not a measure of time.
w_wait_for() { # PATTERN
  w_tries=0
  until grep -qE -- "$1" "$RES/$w_name.out"; do
    w_tries=$((w_tries + 1))
    [ "$w_tries" -lt 600 ] || return 1
    sleep 0.05
  done
}

w_has() { grep -qE -- "$1" "$RES/$w_name.out" && echo 1 || echo 0; }

# The watch stopped inside its wait, so that no 250-ms read can fall between
# the register writes and the edge: the edge then ends the wait when it goes on.
w_stop_in_wait() {
  w_tries=0
  while :; do
    $PROBE idle "$w_pid" 30 > /dev/null || die "$w_name: the watch never blocked in its wait"
    kill -STOP "$w_pid"
    $PROBE idle "$w_pid" 1 > /dev/null 2>&1 && return 0
    kill -CONT "$w_pid"
    w_tries=$((w_tries + 1))
    [ "$w_tries" -lt 50 ] || die "$w_name: the watch was never stopped in its wait"
  done
}

w_change_by_edge() { # INPUT-WORD STATUS-WORD PATTERN
  w_stop_in_wait
  xw 0x4c "$2"
  xw 0x00 "$1"
  echo 0 > "$LEVEL"
  kill -CONT "$w_pid"
  w_wait_for "$3" || true
  xw 0x4c 0x0000
  echo 1 > "$LEVEL"
}

w_stop() {
  kill -INT "$w_pid"
  $PROBE exited "$w_pid" 30 || die "$w_name: the watch did not end after SIGINT"
  w_status=0
  wait "$w_pid" || w_status=$?
  check "$w_name/exit-status" "$([ "$w_status" = 0 ] && echo 1 || echo 0)" "exit status $w_status"
  send_file "$w_name/out" "$RES/$w_name.out"
}

w_line() { # LINE HOW FOUND: the start of a change line, after its time
  printf '^ *[0-9]+\\.[0-9]{3} s  line %2d %-4s  %-13s  ' "$1" "$2" "$3"
}

# ---- 1. the right line ------------------------------------------------------------
w_start watch-interrupt
check watch-interrupt/answers "$(w_has '^watch: the expander answers at address 0x20 on /dev/i2c-0$')" \
  "$(cat "$RES/$w_name.out")"
check watch-interrupt/armed "$(w_has '^watch: interrupt line GPIO 35 armed for falling edges')" \
  "$(cat "$RES/$w_name.out")"
check watch-interrupt/no-keyboard "$(grep -q 'N: Name="uinput-sample"' /proc/bus/input/devices && echo 0 || echo 1)" \
  "a virtual keyboard exists while the watch runs"
w_change_by_edge 0xffbf 0x0040 "$(w_line 6 down interrupt)"
check watch-interrupt/press "$(w_has "$(w_line 6 down interrupt)sets off \"left\" \\(6: KEYBOARD KEY_A\\)\$")" \
  "$(cat "$RES/$w_name.out")"
w_change_by_edge 0xffff 0x0040 "$(w_line 6 up interrupt)"
check watch-interrupt/release "$(w_has "$(w_line 6 up interrupt)releases \"left\"")" \
  "$(cat "$RES/$w_name.out")"
w_stop
check watch-interrupt/summary \
  "$(w_has '^watch: stopped after [0-9]+\.[0-9]{3} s: 2 changes, 2 announced by the interrupt line, 0 found only by the periodic read; GPIO 35 fired 2 times$')" \
  "$(cat "$RES/$w_name.out")"
check watch-interrupt/no-wrong-line-said "$(w_has 'did not fire' | tr 01 10)" "$(cat "$RES/$w_name.out")"
check watch-interrupt/unexported-at-stop "$([ -e /sys/class/gpio/gpio35 ] && echo 0 || echo 1)" \
  "gpio35 still exported after the watch that exported it stopped"

# ---- 1b. the right line through the character device, by its label ---------------
w_label=$(cat "/sys/class/gpio/$(basename "$chipdir")/label" 2>/dev/null || echo gpio-mockup-A)
w_start watch-chardev --interrupt-line "$w_label:35"
check watch-chardev/armed "$(w_has "^watch: interrupt line $w_label:35 armed for falling edges")" \
  "$(cat "$RES/$w_name.out")"
w_change_by_edge 0xffbf 0x0040 "$(w_line 6 down interrupt)"
check watch-chardev/press "$(w_has "$(w_line 6 down interrupt)sets off")" "$(cat "$RES/$w_name.out")"
xw 0x00 0xffff
w_stop
check watch-chardev/not-exported "$([ -e /sys/class/gpio/gpio35 ] && echo 0 || echo 1)" \
  "gpio35 exported by a watch that asked for the character device"

# ---- 2. a wrong line ------------------------------------------------------------------
w_start watch-wrong-line --interrupt-gpio 36
xw 0x4c 0x0080
xw 0x00 0xff7f
echo 0 > "$LEVEL"
w_wait_for "$(w_line 7 down 'periodic read')" || true
check watch-wrong-line/periodic-read "$(w_has "$(w_line 7 down 'periodic read')sets off nothing")" \
  "$(cat "$RES/$w_name.out")"
check watch-wrong-line/said "$(w_has '^watch: line 7 changed and the expander raised its interrupt, but GPIO 36 did not fire: .*--interrupt-gpio N')" \
  "$(cat "$RES/$w_name.out")"
xw 0x4c 0x0000
xw 0x00 0xffff
echo 1 > "$LEVEL"
w_wait_for "$(w_line 7 up 'periodic read')" || true
w_stop
check watch-wrong-line/said-once "$([ "$(grep -c 'did not fire' "$RES/$w_name.out")" = 1 ] && echo 1 || echo 0)" \
  "$(cat "$RES/$w_name.out")"
check watch-wrong-line/unexported-at-stop "$([ -e /sys/class/gpio/gpio36 ] && echo 0 || echo 1)" \
  "gpio36 still exported after the watch stopped"

# ---- 3. nothing at the address -------------------------------------------------------
w_start watch-no-answer --expander-address 0x21
check watch-no-answer/said \
  "$(w_has '^watch: no answer from the expander at address 0x21 on /dev/i2c-0: .*; i2cdetect -y 0 shows 20 or 21 where it answers')" \
  "$(cat "$RES/$w_name.out")"
w_stop

# ---- 4. refused while the daemon runs ------------------------------------------------
w_name=watch-refused
[ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$w_name.daemon" 2>&1 &
w_daemon=$!
$PROBE idle "$w_daemon" 60 > /dev/null || die "$w_name: the daemon never blocked in its wait"
w_status=0
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" --watch) > "$RES/$w_name.out" 2>&1 || w_status=$?
check watch-refused/status "$([ "$w_status" = 1 ] && echo 1 || echo 0)" "watch status $w_status"
check watch-refused/says-why "$(w_has 'another instance is already running')" "$(cat "$RES/$w_name.out")"
kill -INT "$w_daemon"
$PROBE exited "$w_daemon" 30 || die "$w_name: the daemon did not end after SIGINT"
wait "$w_daemon" || true
send_file "$w_name/out" "$RES/$w_name.out"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
