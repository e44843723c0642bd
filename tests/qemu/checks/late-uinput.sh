# /dev/uinput missing at start, as when the uinput module is loaded later in
# the boot: the daemon says so once, runs on, and the first 2-second pass
# after the module comes creates the keyboard, whose keys then reach a
# reader of it; the daemon stops in order with status 0.
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,key,a' > "$HOMEDIR/.tavrin_gpio_mapping.conf"
lu_dir=$RES/late-uinput
mkdir -p "$lu_dir"

rmmod uinput || die "late-uinput: rmmod uinput"
[ ! -e /dev/uinput ] || die "late-uinput: /dev/uinput still there without its module"
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$lu_dir/out" 2>&1 &
lu_pid=$!
$PROBE idle "$lu_pid" 60 > /dev/null || die "late-uinput: the daemon never blocked in its wait"
check "$name/said-missing-once" \
  "$([ "$(grep -c '^/dev/uinput: No such file or directory$' "$lu_dir/out")" = 1 ] && echo 1 || echo 0)" \
  "daemon wrote: $(tr '\n\t' '; ' < "$lu_dir/out" | head -c 400)"

insmod /lib/modules/tavrin/uinput.ko || die "late-uinput: insmod uinput"
$PROBE wait-line "$lu_dir/out" "$(printf '\t/dev/uinput is there now: created the virtual keyboard uinput-sample')" 30 ||
  die "late-uinput: no keyboard after the module came: $(tr '\n\t' '; ' < "$lu_dir/out" | tail -c 400)"
lu_dev=$($PROBE find uinput-sample 10) || die "late-uinput: no device uinput-sample"
$PROBE events "$lu_dev" > "$lu_dir/events" 2> "$lu_dir/events-err" &
lu_reader=$!
$PROBE wait-line "$lu_dir/events" READY 10 || die "late-uinput: the event reader did not start"

# A press of 6: the register words, then the edge. A 2-s pass that comes in
# between reads the same press, so the key goes down either way.
xw 0x00 0xffbf
xw 0x4c 0x0040
echo 0 > "$LEVEL"
lu_key=0
$PROBE wait-line "$lu_dir/events" "KEY 30 1" 30 && lu_key=1
check "$name/key-reaches-the-late-keyboard" "$lu_key" "reader saw: $(tr '\n' ';' < "$lu_dir/events")"
xw 0x4c 0x0000
echo 1 > "$LEVEL"
check "$name/no-write-errors-after" \
  "$(sed -n '/is there now/,$p' "$lu_dir/out" | grep -q 'Bad file descriptor' && echo 0 || echo 1)" \
  "daemon wrote: $(tr '\n\t' '; ' < "$lu_dir/out" | tail -c 400)"

kill -INT "$lu_pid"
$PROBE exited "$lu_pid" 30 || die "late-uinput: the daemon did not end after SIGINT"
lu_status=0
wait "$lu_pid" || lu_status=$?
check "$name/exit-status" "$([ "$lu_status" = 0 ] && echo 1 || echo 0)" "exit status $lu_status"
$PROBE wait-line "$lu_dir/events" GONE 10 || kill "$lu_reader" 2> /dev/null || true
wait "$lu_reader" || true
check "$name/device-gone" "$(grep -q 'N: Name="uinput-sample"' /proc/bus/input/devices && echo 0 || echo 1)" \
  "uinput-sample still in /proc/bus/input/devices"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
