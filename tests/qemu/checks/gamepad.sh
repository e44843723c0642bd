# The virtual gamepad on the real kernel. With a GAMEPAD line the daemon
# makes a second device beside the keyboard: udev's input_id builtin must tag
# it a joystick and nothing else (so that SDL takes it for a game controller
# and libinput leaves it alone), and the keyboard exactly as without it.
# Key events and gamepad buttons each reach their own device's readers.

gp_dir=$RES/gamepad
mkdir -p "$gp_dir"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on

# Line 6 a key, line 7 a gamepad button, both together another button.
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,key,a' '7,GAMEPAD,BTN_A,pad,south' \
  '6+7,GAMEPAD,BTN_START,pad,start' > "$HOMEDIR/.tavrin_gpio_mapping.conf"
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$gp_dir/out" 2>&1 &
pid=$!
out=$($PROBE idle "$pid" 60) || die "gamepad: the daemon never blocked in its wait"
remember "$out"

gp_kbd=$($PROBE find uinput-sample 10) || die "gamepad: no device uinput-sample"
gp_pad=$($PROBE find "uinput-sample gamepad" 10) || die "gamepad: no device uinput-sample gamepad"

# Identity and bits: the keyboard as in every scenario, the pad its own.
$PROBE info "$gp_kbd" > "$gp_dir/kbd.info" || die "gamepad: info $gp_kbd"
$PROBE info "$gp_pad" > "$gp_dir/pad.info" || die "gamepad: info $gp_pad"
gp_today=$(ls "$RES"/*.info 2> /dev/null | head -n 1)
check "$name/keyboard-unchanged" "$([ -n "$gp_today" ] && cmp -s "$gp_today" "$gp_dir/kbd.info" && echo 1 || echo 0)" \
  "keyboard: $(tr '\n' ';' < "$gp_dir/kbd.info")"
gp_expected='name uinput-sample gamepad
id bus=0x0003 vendor=0x0001 product=0x0002 version=0x0001
ev 0-1,3
key 304-318,544-547
rel none
abs 0-1
led none'
check "$name/pad-identity-and-bits" "$([ "$(cat "$gp_dir/pad.info")" = "$gp_expected" ] && echo 1 || echo 0)" \
  "pad: $(tr '\n' ';' < "$gp_dir/pad.info")"

# udev's view: the ID_INPUT properties that input_id gives each device.
input_id_tags() { # /dev/input/eventN
  udevadm test-builtin input_id "/sys/class/input/${1##*/}" 2> /dev/null | grep '^ID_INPUT' | sort | tr '\n' ' '
}
gp_tags=$(input_id_tags "$gp_pad")
check "$name/udev-joystick-only" "$([ "$gp_tags" = "ID_INPUT=1 ID_INPUT_JOYSTICK=1 " ] && echo 1 || echo 0)" \
  "pad tagged '$gp_tags'"
gp_tags=$(input_id_tags "$gp_kbd")
check "$name/udev-keyboard-as-today" \
  "$([ "$gp_tags" = "ID_INPUT=1 ID_INPUT_KEY=1 ID_INPUT_KEYBOARD=1 ID_INPUT_MOUSE=1 " ] && echo 1 || echo 0)" \
  "keyboard tagged '$gp_tags'"

$PROBE events "$gp_kbd" > "$gp_dir/kbd.events" 2> "$gp_dir/kbd.err" &
gp_kbd_reader=$!
$PROBE events "$gp_pad" > "$gp_dir/pad.events" 2> "$gp_dir/pad.err" &
gp_pad_reader=$!
$PROBE wait-line "$gp_dir/kbd.events" READY 10 || die "gamepad: the keyboard's reader did not start"
$PROBE wait-line "$gp_dir/pad.events" READY 10 || die "gamepad: the pad's reader did not start"

gp_change() { # INPUT_PORT_WORD STATUS_WORD
  change fresh "0x00=$(hex4 "$1")" "0x4c=$(hex4 "$2")"
}
gp_change $((0xffff & ~0x40)) 0x40   # press 6: KEY_A
gp_change $((0xffff & ~0xc0)) 0x80   # press 7 with 6 held: BTN_START
gp_change $((0xffff & ~0x40)) 0x80   # release 7
gp_change 0xffff 0x40                # release 6
gp_change $((0xffff & ~0x80)) 0x80   # press 7 alone: BTN_A
gp_change 0xffff 0x80                # release 7

kill -INT "$pid"
$PROBE exited "$pid" 30 || die "gamepad: the daemon did not end after SIGINT"
gp_status=0
wait "$pid" || gp_status=$?
check "$name/exit-status" "$([ "$gp_status" = 0 ] && echo 1 || echo 0)" "exit status $gp_status"
# A device that outlived the daemon would keep its reader blocked for good.
$PROBE wait-line "$gp_dir/kbd.events" GONE 10 || kill "$gp_kbd_reader" 2> /dev/null || true
$PROBE wait-line "$gp_dir/pad.events" GONE 10 || kill "$gp_pad_reader" 2> /dev/null || true
gp_readers=0
wait "$gp_kbd_reader" || gp_readers=$?
wait "$gp_pad_reader" || gp_readers=$?
check "$name/readers-saw-removal" "$([ "$gp_readers" = 0 ] && echo 1 || echo 0)" \
  "reader status $gp_readers: $(cat "$gp_dir/kbd.err" "$gp_dir/pad.err")"
gp_gone=1
grep -q 'N: Name="uinput-sample' /proc/bus/input/devices && gp_gone=0
check "$name/both-gone" "$gp_gone" "$(grep 'N: Name=' /proc/bus/input/devices | tr '\n' ' ')"

# The keyboard repeats KEY_A while 6 is held (its own frames, SYN_REPORT 1);
# the pad has no auto-repeat, so its events are exactly the daemon's.
gp_kbd_seen=$(grep -v -e '^READY$' -e '^GONE$' -e '^KEY 30 2$' -e '^SYN 0 1$' "$gp_dir/kbd.events" | tr '\n' ';')
gp_pad_seen=$(grep -v -e '^READY$' -e '^GONE$' "$gp_dir/pad.events" | tr '\n' ';')
check "$name/keys-on-the-keyboard" "$([ "$gp_kbd_seen" = 'KEY 30 1;SYN 0 0;KEY 30 0;SYN 0 0;' ] && echo 1 || echo 0)" \
  "keyboard saw '$gp_kbd_seen'"
check "$name/buttons-on-the-pad" \
  "$([ "$gp_pad_seen" = 'KEY 315 1;SYN 0 0;KEY 315 0;SYN 0 0;KEY 304 1;SYN 0 0;KEY 304 0;SYN 0 0;' ] && echo 1 || echo 0)" \
  "pad saw '$gp_pad_seen'; daemon: $(tr '\n\t' '; ' < "$gp_dir/out" | tail -c 400)"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
