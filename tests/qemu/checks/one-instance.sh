# The one-instance claim (an flock on /dev/uinput) as users meet it on a
# board: a user who may open /dev/uinput (as a udev rule can allow) is refused
# beside root's daemon, and root's beside the user's; a user who may not
# open it cannot keep root's daemon from starting; /run read-only changes
# nothing; and a command's background child does not hold the claim.
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
oi_child_file=$RES/$name.child
printf '%s\n' '6,7' "6,SHELL_COMMAND,sleep 1000 & echo \$! > $oi_child_file; echo started >> $oi_child_file,x,y" \
  > "$HOMEDIR/.tavrin_gpio_mapping.conf"
grep -q '^root:' /etc/passwd 2> /dev/null || echo 'root:x:0:0::/root:/bin/sh' >> /etc/passwd
grep -q '^tester:' /etc/passwd 2> /dev/null || echo 'tester:x:1000:1000::/home/tavrin:/bin/sh' >> /etc/passwd
grep -q '^tester:' /etc/group 2> /dev/null || echo 'tester:x:1000:' >> /etc/group
oi_keyboards() { grep -c 'N: Name="uinput-sample"' /proc/bus/input/devices || true; }
oi_root() { # OUT: root's daemon in the background; its pid in oi_pid
  (cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$1" 2>&1 &
  oi_pid=$!
}
oi_user() { # OUT: the daemon as tester, in the foreground; its status in oi_status
  oi_status=0
  su -s /bin/sh tester -c "cd $HOMEDIR && HOME=$HOMEDIR exec $DAEMON" > "$1" 2>&1 || oi_status=$?
}
oi_stop() { # PID
  kill -INT "$1"
  $PROBE exited "$1" 30 || die "one-instance: the daemon did not end after SIGINT"
  wait "$1" || true
}
oi_refused() { # NAME OUT STATUS
  check "$name/$1" "$([ "$3" = 1 ] && grep -q 'another instance is already running (/dev/uinput is locked); not starting' "$2" && echo 1 || echo 0)" \
    "status $3: $(tr '\n\t' '; ' < "$2" | head -c 300)"
}
oi_mode=$(stat -c '%a %u:%g' /dev/uinput)

# A user whom /dev/uinput lets in, beside root's daemon, and the other way round.
chgrp 1000 /dev/uinput && chmod 0660 /dev/uinput
oi_root "$RES/$name.root"
$PROBE idle "$oi_pid" 60 > /dev/null || die "one-instance: root's daemon never blocked in its wait"
oi_user "$RES/$name.user"
oi_refused user-refused-beside-root "$RES/$name.user" "$oi_status"
check "$name/one-keyboard" "$([ "$(oi_keyboards)" = 1 ] && echo 1 || echo 0)" "$(oi_keyboards) keyboards"
oi_stop "$oi_pid"

(cd "$HOMEDIR" && exec su -s /bin/sh tester -c "HOME=$HOMEDIR exec $DAEMON") > "$RES/$name.user-first" 2>&1 &
oi_user_pid=$!
$PROBE idle "$oi_user_pid" 60 > /dev/null || die "one-instance: the user's daemon never blocked in its wait"
oi_status=0
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.root-second" 2>&1 || oi_status=$?
oi_refused root-refused-beside-user "$RES/$name.root-second" "$oi_status"
oi_stop "$oi_user_pid"

# A user whom /dev/uinput keeps out cannot take the claim: root's daemon
# starts beside that user's, which runs on with no keyboard.
chgrp 0 /dev/uinput && chmod 0600 /dev/uinput
(cd "$HOMEDIR" && exec su -s /bin/sh tester -c "HOME=$HOMEDIR exec $DAEMON") > "$RES/$name.user-out" 2>&1 &
oi_user_pid=$!
$PROBE idle "$oi_user_pid" 60 > /dev/null || die "one-instance: the shut-out user's daemon never blocked"
oi_root "$RES/$name.root-beside"
$PROBE idle "$oi_pid" 60 > /dev/null || die "one-instance: root's daemon did not start beside the user's"
check "$name/shut-out-user-cannot-claim" "$([ "$(oi_keyboards)" = 1 ] && echo 1 || echo 0)" \
  "$(oi_keyboards) keyboards; the user's daemon wrote: $(tr '\n\t' '; ' < "$RES/$name.user-out" | head -c 300)"
oi_stop "$oi_user_pid"

# /run read-only: a second daemon is refused all the same.
mount -t tmpfs -o ro tmpfs /run || die "one-instance: cannot mount a read-only /run"
oi_status=0
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec "$DAEMON") > "$RES/$name.ro-run" 2>&1 || oi_status=$?
umount /run
oi_refused refused-with-run-read-only "$RES/$name.ro-run" "$oi_status"

# A command's background child outlives root's daemon and holds no claim.
rm -f "$oi_child_file"
xw 0x00 0xffbf
xw 0x4c 0x0040
echo 0 > "$LEVEL"
$PROBE wait-line "$oi_child_file" started 30 || die "one-instance: the command did not start its child"
xw 0x4c 0x0000
echo 1 > "$LEVEL"
oi_child=$(head -n 1 "$oi_child_file")
oi_stop "$oi_pid"
oi_root "$RES/$name.after-child"
$PROBE idle "$oi_pid" 60 > /dev/null || die "one-instance: no daemon could start while the child ran"
check "$name/child-holds-no-claim" \
  "$([ -d "/proc/$oi_child" ] && ! grep -q 'another instance' "$RES/$name.after-child" && echo 1 || echo 0)" \
  "child $oi_child; the daemon wrote: $(tr '\n\t' '; ' < "$RES/$name.after-child" | head -c 300)"
kill "$oi_child" 2> /dev/null || true
oi_stop "$oi_pid"

chmod "${oi_mode%% *}" /dev/uinput
chown "${oi_mode#* }" /dev/uinput
rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
