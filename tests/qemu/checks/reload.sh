# SIGHUP on the real kernel, with the configuration given by --config and
# replaced by rename, as a front-end switches profiles. A key held at the
# reload goes up on the keyboard, which stays the same input device (its
# reader keeps reading); the gamepad appears with the first GAMEPAD line and
# goes with the last; a file that cannot be read leaves the mappings as
# they were; SIGINT still ends the daemon with status 0.

rl_dir=$RES/reload
mkdir -p "$rl_dir"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on

rl_conf=$HOMEDIR/profile.conf
rl_profile() { # LINES...: a new profile, put in place by rename
  printf '%s\n' "$@" > "$HOMEDIR/.next.conf"
  chmod 644 "$HOMEDIR/.next.conf"
  mv "$HOMEDIR/.next.conf" "$rl_conf"
}
rl_change() { # INPUT_PORT_WORD STATUS_WORD
  change fresh "0x00=$(hex4 "$1")" "0x4c=$(hex4 "$2")"
}
rl_reloads=0
rl_sighup() { # until the reload is done and the daemon waits again
  rl_reloads=$((rl_reloads + 1))
  kill -HUP "$pid"
  rl_tries=0
  until [ "$(grep -c '^SIGHUP received, reloading the configuration\.\.$' "$rl_dir/out")" -ge "$rl_reloads" ]; do
    rl_tries=$((rl_tries + 1))
    [ "$rl_tries" -lt 300 ] || die "reload: no trace of reload $rl_reloads: $(tail -c 300 "$rl_dir/out")"
    sleep 0.1
  done
  out=$($PROBE idle "$pid" 60) || die "reload: the daemon did not wait again after SIGHUP"
  remember "$out"
}
rl_has_pad() { grep -q 'N: Name="uinput-sample gamepad"' /proc/bus/input/devices && echo 1 || echo 0; }

rl_profile '6,7' '6,KEYBOARD,KEY_A,key,a'
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" --config "$rl_conf") > "$rl_dir/out" 2>&1 &
pid=$!
out=$($PROBE idle "$pid" 60) || die "reload: the daemon never blocked in its wait"
remember "$out"
rl_kbd=$($PROBE find uinput-sample 10) || die "reload: no device uinput-sample"
$PROBE events "$rl_kbd" > "$rl_dir/kbd.events" 2> "$rl_dir/kbd.err" &
rl_reader=$!
$PROBE wait-line "$rl_dir/kbd.events" READY 10 || die "reload: the keyboard's reader did not start"

# 6 held (KEY_A down) through a reload to KEY_B on 6 and a pad button on 7.
rl_change $((0xffff & ~0x40)) 0x40
rl_profile '6,7' '6,KEYBOARD,KEY_B,key,b' '7,GAMEPAD,BTN_A,pad,south'
rl_sighup
check "$name/pad-created" "$(rl_has_pad)" "$(grep 'N: Name=' /proc/bus/input/devices | tr '\n' ' ')"
rl_same=$($PROBE find uinput-sample 10 || true)
check "$name/keyboard-kept" "$([ "$rl_same" = "$rl_kbd" ] && echo 1 || echo 0)" "keyboard now '$rl_same', was '$rl_kbd'"
rl_change 0xffff 0x40                # release 6: nothing
rl_change $((0xffff & ~0x40)) 0x40   # press 6: KEY_B
rl_change 0xffff 0x40

# Back to a profile without GAMEPAD lines: the pad goes.
rl_profile '6,7' '6,KEYBOARD,KEY_C,key,c'
rl_sighup
check "$name/pad-removed" "$([ "$(rl_has_pad)" = 0 ] && echo 1 || echo 0)" \
  "$(grep 'N: Name=' /proc/bus/input/devices | tr '\n' ' ')"

# No file: the mappings stay, with one line saying so.
rm -f "$rl_conf"
rl_sighup
rl_refusal="configuration reload: $rl_conf: No such file or directory; keeping the mappings in use"
check "$name/missing-file-reported" "$(grep -cxF "$rl_refusal" "$rl_dir/out")" "$(tail -c 300 "$rl_dir/out")"
rl_change $((0xffff & ~0x40)) 0x40   # press 6: still KEY_C
rl_change 0xffff 0x40

kill -INT "$pid"
$PROBE exited "$pid" 30 || die "reload: the daemon did not end after SIGINT"
rl_status=0
wait "$pid" || rl_status=$?
check "$name/exit-status" "$([ "$rl_status" = 0 ] && echo 1 || echo 0)" "exit status $rl_status"
$PROBE wait-line "$rl_dir/kbd.events" GONE 10 || kill "$rl_reader" 2> /dev/null || true
wait "$rl_reader" || true

# The reader opened the keyboard before the first reload and read it to the
# end: every key on one descriptor, auto-repeat left out.
rl_seen=$(grep -v -e '^READY$' -e '^GONE$' -e '^KEY [0-9]* 2$' -e '^SYN 0 1$' "$rl_dir/kbd.events" | tr '\n' ';')
rl_want='KEY 30 1;SYN 0 0;KEY 30 0;SYN 0 0;KEY 48 1;SYN 0 0;KEY 48 0;SYN 0 0;KEY 46 1;SYN 0 0;KEY 46 0;SYN 0 0;'
check "$name/keys-on-one-keyboard" "$([ "$rl_seen" = "$rl_want" ] && echo 1 || echo 0)" \
  "keyboard saw '$rl_seen'; daemon: $(tr '\n\t' '; ' < "$rl_dir/out" | tail -c 400)"

rm -f "$rl_conf" "$HOMEDIR/.next.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
