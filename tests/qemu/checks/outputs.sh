# The daemon's outputs on the real kernel when nobody reads them. Standard
# error a FIFO whose reader hangs (one page, which the first line nearly
# fills): the next error line is dropped, the daemon reaches its wait, the
# keys go out, and once the FIFO is read again one line says how many were
# lost. Standard
# output a FIFO whose reader hangs and a command that prints about 230 kB
# (seq 1 40000): the command runs to its end and the keys go on. A program
# that a command leaves running (sleep 100 &) does not keep the daemon's
# standard output open: the reader behind the daemon sees its end when the
# daemon ends, and the stop does not wait for the program.

op_dir=$RES/outputs
op_reader=
mkdir -p "$op_dir"

op_reset() {
  [ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
  echo 1 > "$LEVEL"
  expander_power_on
}

op_change() { # INPUT_PORT_WORD STATUS_WORD
  change fresh "0x00=$(hex4 "$1")" "0x4c=$(hex4 "$2")"
}

# A change whose pass runs a command: the daemon reads the command's output
# as well as its value file.
op_command_change() { # INPUT_PORT_WORD STATUS_WORD
  change fresh passes-output-on "0x00=$(hex4 "$1")" "0x4c=$(hex4 "$2")"
}

# A hanging reader on a new FIFO: op_holder is its pid.
op_hold() { # FIFO COPY
  rm -f "$1"
  mkfifo "$1"
  $PROBE hold-pipe "$1" "$2" > "$1.ready" &
  op_holder=$!
  $PROBE wait-line "$1.ready" READY 10 || die "outputs: the hanging reader did not start"
}

# A reader on the keyboard, until the daemon's keyboard goes.
op_watch_keys() { # TAG
  op_kbd=$($PROBE find uinput-sample 10) || die "outputs $1: no device uinput-sample"
  $PROBE events "$op_kbd" > "$op_dir/$1.events" 2> /dev/null &
  op_reader=$!
  $PROBE wait-line "$op_dir/$1.events" READY 10 || die "outputs $1: the event reader did not start"
}

op_press_release_6() {
  op_change $((0xffff & ~0x40)) 0x40
  op_change 0xffff 0x40
}

# SIGINT, the exit status checked, and op_keys: what the keyboard's reader
# saw (without auto-repeat), once the keyboard has gone.
op_stop() { # TAG
  kill -INT "$pid"
  $PROBE exited "$pid" 30 || die "outputs $1: the daemon did not end after SIGINT"
  op_status=0
  wait "$pid" || op_status=$?
  check "outputs/$1-exit-status" "$([ "$op_status" = 0 ] && echo 1 || echo 0)" "exit status $op_status"
  op_keys=
  [ -n "${op_reader:-}" ] || return 0
  $PROBE wait-line "$op_dir/$1.events" GONE 10 || kill "$op_reader" 2> /dev/null || true
  wait "$op_reader" || true
  op_reader=
  op_keys=$(grep -v -e '^READY$' -e '^GONE$' -e '^KEY 30 2$' -e '^SYN 0 1$' "$op_dir/$1.events" | tr '\n' ';')
}

op_cycle='KEY 30 1;SYN 0 0;KEY 30 0;SYN 0 0;'

# ---- standard error full: two refused candidates before the one read ----------
# HOME about 2000 bytes long: its refusal, which names the file twice (the
# candidate and the fix), nearly fills the page, and the next one, of /etc's
# candidate, does not fit behind it.
op_reset
op_home=$op_dir/home
op_i=0
while [ "$op_i" -lt 7 ]; do
  op_home=$op_home/$(printf '%0248d' 0)
  op_i=$((op_i + 1))
done
op_home=$op_home/$(printf '%0*d' $((1965 - ${#op_home})) 0)
mkdir -p "$op_home"
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,key,a' > "$HOMEDIR/tavrin_gpio_mapping.conf"
cp "$HOMEDIR/tavrin_gpio_mapping.conf" "$op_home/.tavrin_gpio_mapping.conf"
cp "$HOMEDIR/tavrin_gpio_mapping.conf" /etc/tavrin_gpio_mapping.conf
chmod 666 "$op_home/.tavrin_gpio_mapping.conf" /etc/tavrin_gpio_mapping.conf
op_hold "$op_dir/err.fifo" "$op_dir/err.copy"
(cd "$HOMEDIR" && export HOME="$op_home" && exec "$DAEMON") > "$op_dir/err-case.out" 2> "$op_dir/err.fifo" &
pid=$!
if out=$($PROBE idle "$pid" 60); then
  check outputs/full-stderr-first-wait 1 ""
  remember "$out"
  op_watch_keys full-stderr
  op_press_release_6
  kill -USR1 "$op_holder" # the reader reads again
  op_press_release_6
  op_stop full-stderr
  wait "$op_holder" || true
  check outputs/full-stderr-keys "$([ "$op_keys" = "$op_cycle$op_cycle" ] && echo 1 || echo 0)" \
    "keyboard saw '$op_keys'"
  check outputs/full-stderr-first-line-kept \
    "$([ "$(grep -c 'refusing configuration file' "$op_dir/err.copy")" = 1 ] && echo 1 || echo 0)" \
    "standard error: $(tr '\n' '|' < "$op_dir/err.copy" | head -c 400)"
  check outputs/full-stderr-loss-said \
    "$(grep -qx 'Errors: 1 lines lost while standard error could not take them' "$op_dir/err.copy" && echo 1 || echo 0)" \
    "standard error: $(tr '\n' '|' < "$op_dir/err.copy" | head -c 400)"
else
  check outputs/full-stderr-first-wait 0 "blocked before its first wait: $(cat "/proc/$pid/wchan" 2> /dev/null)"
  kill -KILL "$pid" "$op_holder" 2> /dev/null || true
  wait "$pid" || true
  wait "$op_holder" || true
fi
rm -rf /etc/tavrin_gpio_mapping.conf "$HOMEDIR/tavrin_gpio_mapping.conf" "$op_dir/home"

# ---- a command's output into a standard output nobody reads ---------------------
op_reset
rm -f "$op_dir/ran"
printf '6,7\n6,KEYBOARD,KEY_A,key,a\n7,SHELL_COMMAND,seq 1 40000; echo ran > %s,x,y\n' "$op_dir/ran" \
  > "$HOMEDIR/.tavrin_gpio_mapping.conf"
op_hold "$op_dir/out.fifo" "$op_dir/out.copy"
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$op_dir/out.fifo" 2> "$op_dir/out-case.err" &
pid=$!
$PROBE idle "$pid" 60 > /dev/null || die "outputs: the daemon never blocked in its wait"
op_command_change $((0xffff & ~0x80)) 0x80
check outputs/unread-stdout-command-ended "$([ "$(cat "$op_dir/ran" 2> /dev/null)" = ran ] && echo 1 || echo 0)" \
  "the command did not run to its end"
op_watch_keys unread-stdout
op_press_release_6
kill -USR1 "$op_holder"
op_stop unread-stdout
wait "$op_holder" || true
check outputs/unread-stdout-keys "$([ "$op_keys" = "$op_cycle" ] && echo 1 || echo 0)" \
  "keyboard saw '$op_keys'"
# Nothing on standard error but the wait that SIGINT ends.
check outputs/unread-stdout-no-error \
  "$(grep -v -x 'select: Interrupted system call' "$op_dir/out-case.err" > /dev/null && echo 0 || echo 1)" \
  "standard error: $(head -c 300 "$op_dir/out-case.err")"

# ---- a program the command leaves running ----------------------------------------
op_reset
rm -f "$op_dir/left.pid"
printf '6,7\n6,SHELL_COMMAND,sleep 100 & echo $! > %s,x,y\n' "$op_dir/left.pid" \
  > "$HOMEDIR/.tavrin_gpio_mapping.conf"
rm -f "$op_dir/eof.fifo"
mkfifo "$op_dir/eof.fifo"
cat "$op_dir/eof.fifo" > "$op_dir/eof.copy" &
op_cat=$!
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$op_dir/eof.fifo" 2> "$op_dir/eof-case.err" &
pid=$!
$PROBE idle "$pid" 60 > /dev/null || die "outputs: the daemon never blocked in its wait"
op_command_change $((0xffff & ~0x40)) 0x40
op_left=$(cat "$op_dir/left.pid" 2> /dev/null || echo none)
op_stop left-running
op_eof=1
$PROBE exited "$op_cat" 10 2> /dev/null || op_eof=0
check outputs/left-running-reader-sees-end "$op_eof" "the reader behind the daemon saw no end of file"
check outputs/left-running-still-runs "$([ -d "/proc/$op_left" ] && echo 1 || echo 0)" "program $op_left"
kill -KILL "$op_left" "$op_cat" 2> /dev/null || true
wait "$op_cat" || true
check outputs/left-running-trace "$(grep -q 'Ctrl-C pressed' "$op_dir/eof.copy" && echo 1 || echo 0)" \
  "trace: $(tr '\n\t' '| ' < "$op_dir/eof.copy" | head -c 300)"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
op_reset
