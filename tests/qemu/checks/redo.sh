# A change that the daemon's 2-second timeout overtakes (sourced by the VM's
# init): when the wait that a step began in has already ended, the probe
# writes none of the step's words and says so with status 3, the daemon's
# pass has read nothing new, and the same change made again from a fresh
# wait gives the key. This is what lets a loaded machine redo a step instead
# of failing the run.

rd_name=check-redo
[ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
printf '6,7\n6,KEYBOARD,KEY_A,a,left\n' > "$HOMEDIR/.tavrin_gpio_mapping.conf"
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$rd_name.out" 2>&1 &
pid=$!
out=$($PROBE idle "$pid" 60) || die "redo: the daemon never blocked in its wait"
remember "$out"
fresh_wait
rd_sleeps=$(state_field sleeps)
rd_lines=$(wc -l < "$RES/$rd_name.out")

# The wait the step began in ends by its timeout before the step is made.
out=$($PROBE timeouts "$pid" 1 "$rd_sleeps" "$(state_field reads)" 30) || die "redo: no 2-second pass"
remember "$out"
rd_status=0
$PROBE pulse "$pid" "$LEVEL" 30 "$rd_sleeps" 0x00=0xffbf 0x4c=0x0040 2> "$RES/$rd_name.err" || rd_status=$?
check redo/overtaken-edge-says-so "$([ "$rd_status" = 3 ] && echo 1 || echo 0)" \
  "status $rd_status: $(cat "$RES/$rd_name.err")"
check redo/overtaken-edge-writes-nothing \
  "$([ "$(xr 0x00)" = 0xffff ] && [ "$(xr 0x4c)" = 0x0000 ] && [ "$(cat "$LEVEL")" = 1 ] && echo 1 || echo 0)" \
  "input $(xr 0x00), status $(xr 0x4c), line $(cat "$LEVEL")"
rd_status=0
$PROBE write "$pid" "$rd_sleeps" 0x00=0xffbf 2> "$RES/$rd_name.err" || rd_status=$?
check redo/overtaken-missed-change-says-so "$([ "$rd_status" = 3 ] && [ "$(xr 0x00)" = 0xffff ] && echo 1 || echo 0)" \
  "status $rd_status, input $(xr 0x00): $(cat "$RES/$rd_name.err")"
rd_new=$(tail -n +"$((rd_lines + 1))" "$RES/$rd_name.out")
check redo/timeout-pass-read-nothing-new \
  "$([ "$rd_new" = "$(printf '\tTimeout, forcing sanity check')" ] && echo 1 || echo 0)" "output since the step: $rd_new"

# The init's change, with its first fresh wait let run out before the step:
# it makes the change again from another wait, and the press comes once.
# (In a subshell, so that the stand-in wait ends with it.)
(
  rd_overtake=1
  fresh_wait() {
    out=$($PROBE pulse "$pid" "$LEVEL") || die "refresh pulse"
    remember "$out"
    [ "$rd_overtake" = 1 ] || return 0
    rd_overtake=0
    $PROBE timeouts "$pid" 1 "$(state_field sleeps)" "$(state_field reads)" 30 > /dev/null ||
      die "redo: no 2-second pass"
  }
  redos=0
  change fresh 0x00=0xffbf 0x4c=0x0040
  echo "$redos" > "$RES/$rd_name.redos"
)
check redo/change-made-again "$([ "$(cat "$RES/$rd_name.redos")" = 1 ] && echo 1 || echo 0)" \
  "redos: $(cat "$RES/$rd_name.redos")"
check redo/made-again-presses-once \
  "$([ "$(grep -cxF 'Apply mapping activation fct: Key event: 30' "$RES/$rd_name.out")" = 1 ] && echo 1 || echo 0)" \
  "$(cat "$RES/$rd_name.out")"
fresh_wait
change fresh 0x00=0xffff 0x4c=0x0040

kill -INT "$pid"
$PROBE exited "$pid" 30 || die "redo: the daemon did not end after SIGINT"
rd_status=0
wait "$pid" || rd_status=$?
check redo/exit-status "$([ "$rd_status" = 0 ] && echo 1 || echo 0)" "exit status $rd_status"
send_file "$rd_name/out" "$RES/$rd_name.out"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
expander_power_on
