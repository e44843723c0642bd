# The trace on the real kernel, where stdout cannot take it. A stdout pipe
# whose reader has gone (as with `| head -1`) must cost only the trace: no
# SIGPIPE, the keys go on, SIGINT stops the daemon with status 0. Started
# with stdout closed (`>&-`), descriptor 1 must be /dev/null, so that the
# trace never reaches the virtual keyboard as events.

tr_dir=$RES/trace
mkdir -p "$tr_dir"
printf '%s\n' '6,7' '6,KEYBOARD,KEY_A,key,a' > "$HOMEDIR/.tavrin_gpio_mapping.conf"

tr_reset() {
  [ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
  echo 1 > "$LEVEL"
  expander_power_on
}

tr_change() { # INPUT_PORT_WORD STATUS_WORD
  change fresh "0x00=$(hex4 "$1")" "0x4c=$(hex4 "$2")"
}

# Presses and releases line 6 twice with a reader on the keyboard, stops the
# daemon ($pid) with SIGINT and checks its status and the keys. TAG names the
# checks.
tr_run_keys() { # TAG
  if ! out=$($PROBE idle "$pid" 60); then
    tr_status=0
    wait "$pid" || tr_status=$?
    check "trace/$1-exit-status" 0 "the daemon ended with status $tr_status before its first wait"
    return 0
  fi
  remember "$out"
  tr_kbd=$($PROBE find uinput-sample 10) || die "trace $1: no device uinput-sample"
  $PROBE events "$tr_kbd" > "$tr_dir/$1.events" 2> "$tr_dir/$1.events-err" &
  tr_reader=$!
  $PROBE wait-line "$tr_dir/$1.events" READY 10 || die "trace $1: the event reader did not start"
  tr_change $((0xffff & ~0x40)) 0x40
  tr_change 0xffff 0x40
  tr_change $((0xffff & ~0x40)) 0x40
  tr_change 0xffff 0x40
  kill -INT "$pid"
  $PROBE exited "$pid" 30 || die "trace $1: the daemon did not end after SIGINT"
  tr_status=0
  wait "$pid" || tr_status=$?
  check "trace/$1-exit-status" "$([ "$tr_status" = 0 ] && echo 1 || echo 0)" "exit status $tr_status"
  $PROBE wait-line "$tr_dir/$1.events" GONE 10 || kill "$tr_reader" 2> /dev/null || true
  wait "$tr_reader" || true
  # Auto-repeat while a key is held comes in frames of its own (SYN_REPORT 1).
  tr_seen=$(grep -v -e '^READY$' -e '^GONE$' -e '^KEY 30 2$' -e '^SYN 0 1$' "$tr_dir/$1.events" | tr '\n' ';')
  check "trace/$1-keys" \
    "$([ "$tr_seen" = 'KEY 30 1;SYN 0 0;KEY 30 0;SYN 0 0;KEY 30 1;SYN 0 0;KEY 30 0;SYN 0 0;' ] && echo 1 || echo 0)" \
    "keyboard saw '$tr_seen'; stderr: $(tr '\n' ';' < "$tr_dir/$1.err")"
}

# stdout a pipe whose reader has gone after the first line.
tr_reset
rm -f "$tr_dir/fifo"
mkfifo "$tr_dir/fifo"
head -n 1 < "$tr_dir/fifo" > "$tr_dir/closed-pipe.first" &
tr_head=$!
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$tr_dir/fifo" 2> "$tr_dir/closed-pipe.err" &
pid=$!
wait "$tr_head" || die "trace closed-pipe: head failed"
check trace/closed-pipe-first-line \
  "$([ "$(cat "$tr_dir/closed-pipe.first")" = "$(printf '\tInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT')" ] && echo 1 || echo 0)" \
  "head read '$(cat "$tr_dir/closed-pipe.first")'"
tr_run_keys closed-pipe
rm -f "$tr_dir/fifo"

# Started with stdout closed.
tr_reset
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") >&- 2> "$tr_dir/closed-stdout.err" &
pid=$!
$PROBE idle "$pid" 60 > /dev/null || true
tr_fd1=$(readlink "/proc/$pid/fd/1" 2> /dev/null || echo none)
check trace/closed-stdout-is-dev-null "$([ "$tr_fd1" = /dev/null ] && echo 1 || echo 0)" "descriptor 1 is '$tr_fd1'"
tr_run_keys closed-stdout

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
tr_reset
