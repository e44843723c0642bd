# The control socket on the real kernel: made where a system without a unit
# puts it, root's alone (mode 0600), and --reload's exit status is the
# daemon's verdict: 1 for a file that does not read whole, with the mappings
# in use kept, 0 for a good one, whose keys then change.
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
ct_conf=$HOMEDIR/control.conf
ct_socket=/run/tavrin_gpio_management/control.sock
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,key,a' > "$ct_conf"
chmod 644 "$ct_conf"

(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" --config "$ct_conf") > "$RES/$name.out" 2> "$RES/$name.err" &
pid=$!
out=$($PROBE idle "$pid" 60) || die "control: the daemon never blocked in its wait"
check "$name/socket-root-only" "$([ "$(stat -c '%F %a %u %g' "$ct_socket")" = 'socket 600 0 0' ] && echo 1 || echo 0)" \
  "$(stat -c '%F %a %u %g' "$ct_socket" 2>&1)"
ct_status=$("$DAEMON" --status 2>&1) || true
check "$name/status" "$([ "$ct_status" = 'profile default' ] && echo 1 || echo 0)" "$ct_status"

printf '%s\n' '6,7' '6,KEYBOARD,key_w,key,w' > "$ct_conf"
ct_rc=0
ct_said=$("$DAEMON" --reload 2>&1) || ct_rc=$?
check "$name/typo-fails" "$([ "$ct_rc" = 1 ] && echo 1 || echo 0)" "status $ct_rc: $ct_said"
check "$name/typo-says-why" \
  "$([ "$ct_said" = "tavrin_gpio_management: configuration reload: $ct_conf: line 2 dropped: unknown key 'key_w' (and 1 other finding); keeping the mappings in use" ] && echo 1 || echo 0)" \
  "$ct_said"

printf '%s\n' '6,7' '6,KEYBOARD,KEY_B,key,b' > "$ct_conf"
ct_rc=0
ct_said=$("$DAEMON" --reload 2>&1) || ct_rc=$?
check "$name/good-file-reloads" "$([ "$ct_rc" = 0 ] && [ "$ct_said" = 'profile default: 1 mappings on 2 GPIOs' ] && echo 1 || echo 0)" \
  "status $ct_rc: $ct_said"

kill -INT "$pid"
$PROBE exited "$pid" 30 || die "control: the daemon did not end after SIGINT"
ct_rc=0
wait "$pid" || ct_rc=$?
check "$name/exit-status" "$([ "$ct_rc" = 0 ] && echo 1 || echo 0)" "exit status $ct_rc"
check "$name/socket-removed" "$([ ! -e "$ct_socket" ] && echo 1 || echo 0)" "$(ls -l "$ct_socket" 2>&1)"
rm -f "$ct_conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
expander_power_on
