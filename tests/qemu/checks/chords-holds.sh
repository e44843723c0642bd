# A chord, a tap and a long press on the real kernel, with their timing.
# The chord's keys reach a reader in one frame each way, in the order
# written and its reverse, and never repeat. The long press's key goes down no sooner than
# its hold time after the press's edge, by the kernel's own time stamps,
# and from a wait cut short to its mark (no timeout pass comes between);
# it goes up at the release. The tap, released well before its 10 s mark,
# goes down at the release and up the tap's width (50 ms) later, and its
# long press never fires.

ch_dir=$RES/chords-holds
mkdir -p "$ch_dir"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on

printf '%s\n' '6,7,8' '6,KEYBOARD,KEY_LEFTALT+KEY_F4,chord,close' \
  '7,KEYBOARD@500,KEY_ESC,hold,menu' \
  '8,KEYBOARD@10000,KEY_HOME,hold,home' '8,KEYBOARD,KEY_ENTER,tap,select' \
  > "$HOMEDIR/.tavrin_gpio_mapping.conf"
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$ch_dir/out" 2>&1 &
pid=$!
out=$($PROBE idle "$pid" 60) || die "chords-holds: the daemon never blocked in its wait"
remember "$out"
ch_kbd=$($PROBE find uinput-sample 10) || die "chords-holds: no device uinput-sample"
$PROBE events "$ch_kbd" times > "$ch_dir/events" 2> "$ch_dir/events-err" &
ch_reader=$!
$PROBE wait-line "$ch_dir/events" READY 10 || die "chords-holds: the reader did not start"

ch_levels=65535
ch_edge_us=0
ch_change() { # press|release LINE
  bits_of "$2"
  if [ "$1" = press ]; then ch_levels=$((ch_levels & ~mask)); else ch_levels=$((ch_levels | mask)); fi
  change fresh "0x00=$(hex4 "$ch_levels")" "0x4c=$(hex4 "$mask")"
  ch_edge_us=$(state_field edge_us)
}
# The events so far without their time stamps and without the keyboard's
# auto-repeat (value 2, and the core's SYN_REPORT 1 after it).
ch_seen() {
  sed 's/ @[0-9]*$//' "$ch_dir/events" | grep -v -e '^READY$' -e '^GONE$' -e '^KEY [0-9]* 2$' -e '^SYN 0 1$' | tr '\n' ';'
}
ch_stamp() { # "KEY 1 1": the time stamp of that event
  sed -n "s/^$1 @\\([0-9]*\\)$/\\1/p" "$ch_dir/events" | head -n 1
}

# The chord, pressed, held a second and released: the keyboard's autorepeat
# would send KEY_F4 again from 250 ms on, every 33 ms; the daemon writes the
# repeat delay as 0 (EV_REP, which readers see) before the chord's keys and
# back after them, so that the input core starts no repeat for them.
ch_change press 6
sleep 1
ch_change release 6
$PROBE wait-start "$ch_dir/events" 'KEY 56 0 @' 10 || die "chords-holds: the chord did not come up"
ch_repeats=$(grep -c -e '^KEY 62 2 ' -e '^KEY 56 2 ' "$ch_dir/events" || true)
check "$name/chord-held-without-repeats" "$([ "$ch_repeats" = 0 ] && echo 1 || echo 0)" \
  "the chord's keys repeated $ch_repeats times in a second"

# The long press: the key goes down at its mark, then the release.
ch_change press 7
ch_press_us=$ch_edge_us
$PROBE wait-start "$ch_dir/events" 'KEY 1 1 @' 60 ||
  die "chords-holds: the long press never fired ($(tr '\n\t' '; ' < "$ch_dir/out" | tail -c 300))"
ch_down_us=$(ch_stamp 'KEY 1 1')
check "$name/hold-not-before-its-time" \
  "$([ $((ch_down_us - ch_press_us)) -ge 500000 ] && echo 1 || echo 0)" \
  "KEY_ESC down $((ch_down_us - ch_press_us)) us after the press's edge"
out=$($PROBE idle "$pid" 30) || die "chords-holds: the daemon did not wait after the hold"
remember "$out"
ch_change release 7
ch_hold_trace=$(sed -n '/Mapping Hold start: GPIO 7/,/Mapping Hold reached: 500/p' "$ch_dir/out")
check "$name/hold-from-a-wait-cut-to-its-mark" \
  "$(echo "$ch_hold_trace" | grep -q 'Hold reached' && ! echo "$ch_hold_trace" | grep -q Timeout && echo 1 || echo 0)" \
  "trace: $(echo "$ch_hold_trace" | tr '\n\t' '; ')"

# The tap: pressed and released long before its long press's 10 s.
ch_change press 8
ch_change release 8
ch_release_us=$ch_edge_us
$PROBE wait-start "$ch_dir/events" 'KEY 28 0 @' 10 || die "chords-holds: the tap did not come"
ch_tap_us=$(ch_stamp 'KEY 28 1')
check "$name/tap-at-the-release" \
  "$([ -n "$ch_tap_us" ] && [ "$ch_tap_us" -ge "$ch_release_us" ] && echo 1 || echo 0)" \
  "KEY_ENTER down at $ch_tap_us, the release's edge at $ch_release_us"
# A tap stays down 50 ms (the default --tap-ms), by the kernel's own stamps:
# a game that polls once a frame sees it.
ch_tap_up_us=$(ch_stamp 'KEY 28 0')
check "$name/tap-stays-down-its-width" \
  "$([ -n "$ch_tap_up_us" ] && [ -n "$ch_tap_us" ] && [ $((ch_tap_up_us - ch_tap_us)) -ge 50000 ] && echo 1 || echo 0)" \
  "KEY_ENTER up $((${ch_tap_up_us:-0} - ${ch_tap_us:-0})) us after it went down"

kill -INT "$pid"
$PROBE exited "$pid" 30 || die "chords-holds: the daemon did not end after SIGINT"
ch_status=0
wait "$pid" || ch_status=$?
check "$name/exit-status" "$([ "$ch_status" = 0 ] && echo 1 || echo 0)" "exit status $ch_status"
$PROBE wait-line "$ch_dir/events" GONE 10 || kill "$ch_reader" 2> /dev/null || true
wait "$ch_reader" || true
check "$name/keys-in-order" \
  "$([ "$(ch_seen)" = 'EV 20 0 0;KEY 56 1;KEY 62 1;SYN 0 0;EV 20 0 250;SYN 0 0;KEY 62 0;KEY 56 0;SYN 0 0;KEY 1 1;SYN 0 0;KEY 1 0;SYN 0 0;KEY 28 1;SYN 0 0;KEY 28 0;SYN 0 0;' ] && echo 1 || echo 0)" \
  "keyboard saw '$(ch_seen)'; daemon: $(tr '\n\t' '; ' < "$ch_dir/out" | tail -c 400)"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
