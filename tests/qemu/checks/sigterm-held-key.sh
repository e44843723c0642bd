# SIGTERM, a service manager's or start-stop-daemon's stop, with a key held:
# the orderly stop, as at SIGINT. The daemon unexports the line it
# exported, destroys its keyboard (the kernel releases the held key) and
# exits with status 0.
st_dir=$RES/sigterm-held-key
mkdir -p "$st_dir"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
printf '6,7\n6,KEYBOARD,KEY_A,a,six\n' > "$HOMEDIR/.tavrin_gpio_mapping.conf"

(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$st_dir/out" 2>&1 &
pid=$!
out=$($PROBE idle "$pid" 60) || die "sigterm-held-key: the daemon never blocked in its wait"
remember "$out"
st_kbd=$($PROBE find uinput-sample 10) || die "sigterm-held-key: no device uinput-sample"
$PROBE events "$st_kbd" > "$st_dir/events" 2> "$st_dir/events-err" &
st_reader=$!
$PROBE wait-line "$st_dir/events" READY 10 || die "sigterm-held-key: the reader did not start"

change fresh 0x00=0xffbf 0x4c=0x0040
$PROBE wait-start "$st_dir/events" 'KEY 30 1' 10 || die "sigterm-held-key: KEY_A did not go down"
kill -TERM "$pid"
$PROBE exited "$pid" 30 || die "sigterm-held-key: the daemon did not end after SIGTERM"
st_status=0
wait "$pid" || st_status=$?
$PROBE wait-start "$st_dir/events" GONE 10 || true
kill "$st_reader" 2> /dev/null || true
wait "$st_reader" 2> /dev/null || true
echo 1 > "$LEVEL"

check "$name/exit-status" "$([ "$st_status" = 0 ] && echo 1 || echo 0)" "exit status $st_status"
st_order=$(grep -o -e 'SIGTERM received' -e 'DeInitiating interrupt' "$st_dir/out" | tr '\n' '|')
check "$name/orderly-shutdown" \
  "$([ "$st_order" = 'SIGTERM received|DeInitiating interrupt|' ] && echo 1 || echo 0)" \
  "trace: $(tr '\n\t' '| ' < "$st_dir/out" | head -c 400)"
check "$name/line-unexported" "$([ ! -e /sys/class/gpio/gpio35 ] && echo 1 || echo 0)" \
  "gpio35 still exported"
check "$name/key-released" "$(grep -qx 'KEY 30 0' "$st_dir/events" && echo 1 || echo 0)" \
  "events: $(tr '\n' ';' < "$st_dir/events")"
st_gone=1
grep -q 'N: Name="uinput-sample"' /proc/bus/input/devices && st_gone=0
check "$name/device-gone" "$st_gone" "uinput-sample still in /proc/bus/input/devices"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
expander_power_on
