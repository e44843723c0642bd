# The interrupt line through the GPIO character device, as the kernel decides
# it (sourced by the VM's init):
#  1. --interrupt-line by the chip's device name and by its label: the line
#     is requested (anon_inode:gpio-line among the daemon's descriptors, the
#     daemon's name as its consumer), nothing is exported through sysfs, and
#     a press's falling edge wakes the daemon, which reads the events once;
#  2. a kernel without the sysfs interface (/sys/class/gpio hidden under an
#     empty tmpfs): without the option the daemon says so and names
#     --interrupt-line with the chips under /dev; with it, presses work, and
#     --check reports the line from the chip's line information.
# Leaves gpio35 unexported, the expander at its power-on values and
# /sys/class/gpio as it was.

ic_chip=$(basename "$chipdir")
ic_label=$(cat "/sys/class/gpio/$ic_chip/label" 2>/dev/null || echo gpio-mockup-A)
ic_lines=$(cat "/sys/class/gpio/$ic_chip/ngpio" 2>/dev/null || echo 64)

ic_start() { # NAME [DAEMON ARGS...]
  ic_name=$1
  shift
  [ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
  expander_power_on
  echo 1 > "$LEVEL"
  printf '6,7\n6,KEYBOARD,KEY_A,a,left\n' > "$HOMEDIR/.tavrin_gpio_mapping.conf"
  (cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" "$@") > "$RES/$ic_name.out" 2>&1 &
  pid=$!
  out=$($PROBE idle "$pid" 60) || die "$ic_name: the daemon never blocked in its wait"
  remember "$out"
}

ic_stop() {
  kill -INT "$pid"
  $PROBE exited "$pid" 30 || die "$ic_name: the daemon did not end after SIGINT"
  status=0
  wait "$pid" || status=$?
  check "$ic_name/exit-status" "$([ "$status" = 0 ] && echo 1 || echo 0)" "exit status $status"
  send_file "$ic_name/out" "$RES/$ic_name.out"
}

ic_has() { # TEXT: a whole line of the daemon's output
  grep -qxF -- "$1" "$RES/$ic_name.out" && echo 1 || echo 0
}

# The request among the daemon's descriptors, and no sysfs export.
ic_requested() {
  for fd in /proc/"$pid"/fd/*; do
    [ "$(readlink "$fd")" = anon_inode:gpio-line ] && { echo 1; return; }
  done
  echo 0
}

# A press through the edge on $LEVEL: the pulse fails unless the daemon
# wakes and reads once (the request's events), then waits again.
ic_press_6() {
  change fresh 0x00=0xffbf 0x4c=0x0040
  check "$ic_name/edge" "$(ic_has 'Apply mapping activation fct: Key event: 30')" \
    "$(cat "$RES/$ic_name.out")"
  xw 0x00 0xffff
}

ic_through_chardev() { # NAME CHIP
  ic_start "$1" --interrupt-line "$2:35"
  check "$ic_name/armed" "$(ic_has 'Initializing Interrupt on GPIO pin: 35')" "$(cat "$RES/$ic_name.out")"
  check "$ic_name/no-error" "$(grep -q '^gpio/' "$RES/$ic_name.out" && echo 0 || echo 1)" \
    "$(cat "$RES/$ic_name.out")"
  check "$ic_name/requested" "$(ic_requested)" "$(ls -l /proc/"$pid"/fd)"
  check "$ic_name/not-exported" "$([ -e /sys/class/gpio/gpio35 ] && echo 0 || echo 1)" \
    "gpio35 exported"
  # The kernel's own list of requested lines names the daemon as consumer
  # (cut to 20 characters there).
  check "$ic_name/consumer" \
    "$(grep -E '^ *gpio-35 .*[|]tavrin_gpio_manageme' /sys/kernel/debug/gpio > /dev/null && echo 1 || echo 0)" \
    "$(cat /sys/kernel/debug/gpio)"
  ic_press_6
  ic_stop
}

# ---- 1. by name and by label -------------------------------------------------
ic_through_chardev interrupt-chardev-name "$ic_chip"
ic_through_chardev interrupt-chardev-label "$ic_label"

# ---- 2. a kernel without the sysfs interface ---------------------------------
if mount -t tmpfs tmpfs /sys/class/gpio; then
  chips=
  for dev in /dev/gpiochip*; do
    [ "$(basename "$dev")" = "$ic_chip" ] || chips=other
  done
  ic_start interrupt-chardev-no-sysfs
  if [ -z "$chips" ]; then
    check interrupt-chardev-no-sysfs/said-why \
      "$(ic_has "gpio/export: GPIO 35: No such file or directory: this kernel has no sysfs GPIO interface: give the line with --interrupt-line CHIP:OFFSET (GPIO chips under /dev: $ic_chip \"$ic_label\", $ic_lines lines); buttons will only be read every 2 seconds")" \
      "$(cat "$RES/$ic_name.out")"
  else
    check interrupt-chardev-no-sysfs/said-why \
      "$(grep -qF "this kernel has no sysfs GPIO interface: give the line with --interrupt-line CHIP:OFFSET (GPIO chips under /dev: " "$RES/$ic_name.out" && grep -qF "$ic_chip \"$ic_label\", $ic_lines lines" "$RES/$ic_name.out" && echo 1 || echo 0)" \
      "$(cat "$RES/$ic_name.out")"
  fi
  check interrupt-chardev-no-sysfs/no-line "$(ic_has 'fd is: -1')" "$(cat "$RES/$ic_name.out")"
  ic_stop

  ic_through_chardev interrupt-chardev-no-sysfs-option "$ic_label"

  ic_name=interrupt-chardev-no-sysfs-check
  (cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" --interrupt-line "$ic_label:35" --check) \
    > "$RES/$ic_name.out" 2>&1 || true
  check "$ic_name/line" \
    "$(ic_has "interrupt line: $ic_label:35 exists: $ic_chip \"$ic_label\" line 35, free (GPIO chips: $ic_chip \"$ic_label\", $ic_lines lines)")" \
    "$(cat "$RES/$ic_name.out")"
  send_file "$ic_name/out" "$RES/$ic_name.out"
  umount /sys/class/gpio || die "could not show /sys/class/gpio again"
else
  check interrupt-chardev-no-sysfs/hidden 0 "an empty tmpfs could not be mounted on /sys/class/gpio"
fi
[ -e /sys/class/gpio/export ] || die "/sys/class/gpio is not back"
expander_power_on
echo 1 > "$LEVEL"
