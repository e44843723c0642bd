# A second daemon refuses to start while one runs: a message on standard
# error, a non-zero status, and no second keyboard. The claim goes with the
# daemon that holds it, even when SIGKILL ends it.
[ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
cp /tavrin/mapping.conf "$HOMEDIR/.tavrin_gpio_mapping.conf"
keyboards() { grep -c 'N: Name="uinput-sample"' /proc/bus/input/devices || true; }

(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.first" 2>&1 &
first=$!
$PROBE idle "$first" 60 > /dev/null || die "the first daemon never blocked in its wait"

second=0
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.second" 2>&1 || second=$?
check "$name/second-refused" "$([ "$second" != 0 ] && echo 1 || echo 0)" "second instance status $second"
check "$name/second-says-why" \
  "$(grep -q 'another instance is already running' "$RES/$name.second" && echo 1 || echo 0)" \
  "second instance wrote: $(head -c 300 "$RES/$name.second")"
check "$name/second-touched-nothing" \
  "$(grep -q -e Initiating -e uinput "$RES/$name.second" && echo 0 || echo 1)" \
  "second instance wrote: $(head -c 300 "$RES/$name.second")"
check "$name/one-keyboard" "$([ "$(keyboards)" = 1 ] && echo 1 || echo 0)" "$(keyboards) keyboards"

kill -KILL "$first"
wait "$first" || true
third=0
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.third" 2>&1 &
third_pid=$!
$PROBE idle "$third_pid" 60 > /dev/null || die "no daemon could start after the first was killed"
check "$name/claim-gone-with-sigkill" "$([ "$(keyboards)" = 1 ] && echo 1 || echo 0)" "$(keyboards) keyboards"
kill -INT "$third_pid"
$PROBE exited "$third_pid" 30 || die "the daemon did not end after SIGINT"
wait "$third_pid" || third=$?
check "$name/exit-status" "$([ "$third" = 0 ] && echo 1 || echo 0)" "exit status $third"

[ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
expander_power_on
