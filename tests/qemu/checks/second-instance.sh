# A second daemon refuses to start while one runs: a message on standard
# error, a non-zero status, and no second keyboard. The claim goes with the
# daemon that holds it, even when SIGKILL ends it.
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,key,a' > "$HOMEDIR/.tavrin_gpio_mapping.conf"
si_keyboards() { grep -c 'N: Name="uinput-sample"' /proc/bus/input/devices || true; }

(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.first" 2>&1 &
si_first=$!
$PROBE idle "$si_first" 60 > /dev/null || die "the first daemon never blocked in its wait"

si_second=0
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.second" 2>&1 || si_second=$?
check "$name/second-refused" "$([ "$si_second" != 0 ] && echo 1 || echo 0)" "second instance status $si_second"
check "$name/second-says-why" \
  "$(grep -q 'another instance is already running' "$RES/$name.second" && echo 1 || echo 0)" \
  "second instance wrote: $(head -c 300 "$RES/$name.second")"
# Its one line is the refusal, which names the claim's node: no trace of a
# set-up, no device's error.
check "$name/second-touched-nothing" \
  "$([ "$(cat "$RES/$name.second")" = 'tavrin_gpio_management: another instance is already running (/dev/uinput is locked); not starting' ] && echo 1 || echo 0)" \
  "second instance wrote: $(head -c 300 "$RES/$name.second")"
check "$name/one-keyboard" "$([ "$(si_keyboards)" = 1 ] && echo 1 || echo 0)" "$(si_keyboards) keyboards"

kill -KILL "$si_first"
wait "$si_first" || true
si_third=0
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.third" 2>&1 &
si_third_pid=$!
$PROBE idle "$si_third_pid" 60 > /dev/null || die "no daemon could start after the first was killed"
check "$name/claim-gone-with-sigkill" "$([ "$(si_keyboards)" = 1 ] && echo 1 || echo 0)" "$(si_keyboards) keyboards"
kill -INT "$si_third_pid"
$PROBE exited "$si_third_pid" 30 || die "the daemon did not end after SIGINT"
wait "$si_third_pid" || si_third=$?
check "$name/exit-status" "$([ "$si_third" = 0 ] && echo 1 || echo 0)" "exit status $si_third"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
expander_power_on
