# The interrupt line as the kernel decides it (sourced by the VM's init):
#  1. gpio35 unexported under the running daemon: the daemon does not spin,
#     says so once, arms the line again at its 2-second pass, and the buttons
#     work all along; at SIGINT it unexports the line it exported again.
#  2. gpio-mockup's chip at a dynamic base: with --interrupt-gpio base+35 the
#     daemon runs as it does at base 0; without it, one line says that GPIO 35
#     does not exist, with the chips there are and, when only one chip has a
#     line 35, the number that is that line; and the 2-s pass reads presses.
# The chip is put back at base 0 afterwards.

il_start() { # NAME [DAEMON ARGS...]
  il_name=$1
  shift
  [ -e /sys/class/gpio/gpio35 ] && echo 35 > /sys/class/gpio/unexport
  expander_power_on
  printf '6,7\n6,KEYBOARD,KEY_A,a,left\n' > "$HOMEDIR/.tavrin_gpio_mapping.conf"
  (cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON" "$@") > "$RES/$il_name.out" 2>&1 &
  pid=$!
  out=$($PROBE idle "$pid" 60) || die "$il_name: the daemon never blocked in its wait"
  remember "$out"
}

il_stop() {
  kill -INT "$pid"
  $PROBE exited "$pid" 30 || die "$il_name: the daemon did not end after SIGINT"
  status=0
  wait "$pid" || status=$?
  check "$il_name/exit-status" "$([ "$status" = 0 ] && echo 1 || echo 0)" "exit status $status"
  send_file "$il_name/out" "$RES/$il_name.out"
}

il_has() { # TEXT: a whole line of the daemon's output
  grep -qxF -- "$1" "$RES/$il_name.out" && echo 1 || echo 0
}

il_press_6() { # through the edge on $LEVEL
  change fresh 0x00=0xffbf 0x4c=0x0040
}

# The chips as the daemon lists them: by base, each as its class folder's
# name, its label, its base and its number of lines.
il_chips() {
  for c in /sys/class/gpio/gpiochip*; do
    echo "$(cat "$c/base") $(basename "$c") $(cat "$c/label") $(cat "$c/ngpio")"
  done | sort -n | awk '{ if (NR > 1) printf "; "; printf "%s \"%s\" base %s, %s lines", $2, $3, $1, $4 }'
}

# What the report adds for a line no chip holds: line 35 of the only chip
# that has one, or nothing when none or several have.
il_to_try() {
  for c in /sys/class/gpio/gpiochip*; do
    [ "$(cat "$c/ngpio")" -gt 35 ] && echo "$(cat "$c/base") $(basename "$c")"
  done | awk '{ n++; number = $1 + 35; chip = $2 }
    END { if (n == 1) printf "; try --interrupt-gpio %d (line 35 of %s)", number, chip }'
}

il_cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$pid/stat"
}

# ---- 1. the line taken away under the running daemon -------------------------
echo 1 > "$LEVEL"
il_start interrupt-line-unexported
ticks=$(il_cpu_ticks)
echo 35 > /sys/class/gpio/unexport
went_away='gpio/value: GPIO 35: No such device: the line went away; buttons will only be read every 2 seconds until it is armed again'
said=0
$PROBE wait-line "$RES/$il_name.out" "$went_away" 10 && said=1
check interrupt-line-unexported/said-so "$said" "$(cat "$RES/$il_name.out")"
# A daemon that spins on the dead value file never blocks again.
out=$($PROBE idle "$pid" 30) || die "interrupt-line-unexported: the daemon spins after the unexport"
remember "$out"
# Armed again at the next 2-second pass: exported, falling edge, in the wait.
tries=0
until [ -e /sys/class/gpio/gpio35/edge ] && [ "$(cat /sys/class/gpio/gpio35/edge)" = falling ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 200 ] || break
  sleep 0.05
done
check interrupt-line-unexported/armed-again "$([ "$tries" -lt 200 ] && echo 1 || echo 0)" \
  "gpio35 not exported and armed again: $(cat "$RES/$il_name.out")"
out=$($PROBE idle "$pid" 30) || die "interrupt-line-unexported: no wait after the re-arm"
remember "$out"
spent=$(($(il_cpu_ticks) - ticks))
check interrupt-line-unexported/no-busy-loop "$([ "$spent" -le 20 ] && echo 1 || echo 0)" \
  "$spent clock ticks of CPU over the 2-s fallback"
check interrupt-line-unexported/said-once "$([ "$(grep -c 'went away' "$RES/$il_name.out")" = 1 ] && echo 1 || echo 0)" \
  "$(cat "$RES/$il_name.out")"
il_press_6
check interrupt-line-unexported/edge-wakes-again "$(il_has 'Apply mapping activation fct: Key event: 30')" \
  "$(cat "$RES/$il_name.out")"
xw 0x00 0xffff
il_stop
check interrupt-line-unexported/unexported-at-stop "$([ -e /sys/class/gpio/gpio35 ] && echo 0 || echo 1)" \
  "gpio35 still exported after the daemon that exported it stopped"

# ---- 2. the chip at a dynamic base --------------------------------------------
il_reload_mockup() { # RANGES: the chip's base (-1: dynamic) and its lines
  rmmod gpio-mockup && insmod /lib/modules/tavrin/gpio-mockup.ko gpio_mockup_ranges="$1"
}

if il_reload_mockup -1,64; then
  chipdir=$(ls -d /sys/kernel/debug/gpio-mockup/gpiochip* | head -n 1)
  # The class folder is named after the base, the debugfs one after the chip.
  chip=$(grep -lx gpio-mockup-A /sys/class/gpio/gpiochip*/label | head -n 1)
  base=$(cat "$(dirname "$chip")/base")
  chips=$(il_chips)
  check interrupt-line-dynamic/base "$([ "$base" -gt 35 ] && echo 1 || echo 0)" "base $base"
  n=$((base + 35))
  LEVEL=$chipdir/35
  echo 1 > "$LEVEL"

  il_start interrupt-line-dynamic-option --interrupt-gpio "$n"
  check interrupt-line-dynamic-option/pin "$(il_has "Initializing Interrupt on GPIO pin: $n")" \
    "$(cat "$RES/$il_name.out")"
  check interrupt-line-dynamic-option/no-error "$(grep -q '^gpio/' "$RES/$il_name.out" && echo 0 || echo 1)" \
    "$(cat "$RES/$il_name.out")"
  il_press_6
  check interrupt-line-dynamic-option/edge "$(il_has 'Apply mapping activation fct: Key event: 30')" \
    "$(cat "$RES/$il_name.out")"
  xw 0x00 0xffff
  il_stop
  check interrupt-line-dynamic-option/unexported-at-stop "$([ -e "/sys/class/gpio/gpio$n" ] && echo 0 || echo 1)" \
    "gpio$n still exported"

  il_start interrupt-line-dynamic-default
  check interrupt-line-dynamic-default/said-why \
    "$(il_has "gpio/export: GPIO 35: Invalid argument: the line does not exist on this kernel (GPIO chips: $chips); buttons will only be read every 2 seconds$(il_to_try)")" \
    "$(cat "$RES/$il_name.out")"
  check interrupt-line-dynamic-default/no-line "$(il_has 'fd is: -1')" "$(cat "$RES/$il_name.out")"
  # A press with no edge at all: the 2-second pass reads it.
  xw 0x00 0xffbf
  xw 0x4c 0x0040
  out=$($PROBE timeouts "$pid" 1 "$(state_field sleeps)" "$(state_field reads)" 30) ||
    die "interrupt-line-dynamic-default: no 2-second pass"
  remember "$out"
  check interrupt-line-dynamic-default/read-by-the-timeout \
    "$(il_has 'Apply mapping activation fct: Key event: 30')" "$(cat "$RES/$il_name.out")"
  xw 0x4c 0x0000
  xw 0x00 0xffff
  il_stop
else
  check interrupt-line-dynamic/loaded 0 "gpio-mockup would not load at a dynamic base"
fi

# Back to the chip at base 0 for what follows.
il_reload_mockup 0,64 || die "gpio-mockup did not load again at base 0"
chipdir=$(ls -d /sys/kernel/debug/gpio-mockup/gpiochip* | head -n 1)
LEVEL=$chipdir/35
[ "$(cat "/sys/class/gpio/$(basename "$chipdir")/base")" = 0 ] || die "gpio-mockup is not back at base 0"
echo 1 > "$LEVEL"
expander_power_on
