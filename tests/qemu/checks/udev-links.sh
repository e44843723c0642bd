# The package's udev rule on the real kernel's devices: /dev/input/tavrin-keyboard
# and tavrin-gamepad point at the daemon's event devices, the pad is tagged a
# joystick and the keyboard not, with the default names and ids and with
# names and ids given by option (found by the physical path the daemon then
# gives each). The VM runs no udevd: "udevadm test" plays the rule, with it
# alone in /etc/udev/rules.d, for each device, as udevd would at its "add".

ul_dir=$RES/udev-links
mkdir -p "$ul_dir"
[ -f /etc/udev/rules.d/60-tavrin_gpio_management.rules ] || die "udev-links: the rule is not in the VM"
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,key,a' '7,GAMEPAD,BTN_A,pad,south' > "$HOMEDIR/.tavrin_gpio_mapping.conf"

# ul_view /dev/input/eventN: the links the rule makes for it and its joystick tag.
ul_view() {
  udevadm test "/sys/class/input/${1##*/}" 2> /dev/null |
    sed -n -e 's/^DEVLINKS=/links=/p' -e 's/^ID_INPUT_JOYSTICK=/joystick=/p' | sort | tr '\n' ' '
}

# ul_run CASE KEYBOARD_NAME PAD_NAME [OPTION...]
ul_run() {
  ul_case=$1 ul_kbd_name=$2 ul_pad_name=$3
  shift 3
  [ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
  echo 1 > "$LEVEL"
  expander_power_on
  (cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" "$@") > "$ul_dir/$ul_case.out" 2>&1 &
  ul_pid=$!
  $PROBE idle "$ul_pid" 60 > /dev/null || die "udev-links/$ul_case: the daemon never blocked in its wait"
  ul_kbd=$($PROBE find "$ul_kbd_name" 10) || die "udev-links/$ul_case: no device $ul_kbd_name"
  ul_pad=$($PROBE find "$ul_pad_name" 10) || die "udev-links/$ul_case: no device $ul_pad_name"
  ul_got=$(ul_view "$ul_kbd")
  check "$name/$ul_case-keyboard" \
    "$([ "$ul_got" = 'links=/dev/input/tavrin-keyboard ' ] && [ "$(readlink -f /dev/input/tavrin-keyboard)" = "$ul_kbd" ] && echo 1 || echo 0)" \
    "keyboard $ul_kbd: '$ul_got', link to '$(readlink -f /dev/input/tavrin-keyboard)'"
  ul_got=$(ul_view "$ul_pad")
  check "$name/$ul_case-gamepad" \
    "$([ "$ul_got" = 'joystick=1 links=/dev/input/tavrin-gamepad ' ] && [ "$(readlink -f /dev/input/tavrin-gamepad)" = "$ul_pad" ] && echo 1 || echo 0)" \
    "pad $ul_pad: '$ul_got', link to '$(readlink -f /dev/input/tavrin-gamepad)'"
  kill -INT "$ul_pid"
  $PROBE exited "$ul_pid" 30 || die "udev-links/$ul_case: the daemon did not end after SIGINT"
  wait "$ul_pid" || true
  rm -f /dev/input/tavrin-keyboard /dev/input/tavrin-gamepad
}

ul_run defaults uinput-sample "uinput-sample gamepad"
ul_run own-identities "Handheld Keys" "Microsoft X-Box 360 pad" \
  --keyboard-name "Handheld Keys" --gamepad-name "Microsoft X-Box 360 pad" --gamepad-id 045e:028e

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
