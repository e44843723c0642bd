# A service manager's stop: SIGINT to the whole process group while a shell
# command runs. The command dies of it, and the daemon, which system() made
# ignore it, then stops in order as SIGINT would have stopped it: status 0.
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
echo 1 > "$LEVEL"
expander_power_on
rm -f "$RES/$name.cmd"
printf '6,7\n6,SHELL_COMMAND,echo started > %s; exec sleep 1000,x,y\n' "$RES/$name.cmd" \
  > "$HOMEDIR/.tavrin_gpio_mapping.conf"

# A group of its own, as under a service manager.
(cd "$HOMEDIR" && export HOME="$HOMEDIR" && exec setsid "$DAEMON") > "$RES/$name.out" 2>&1 &
gs_pid=$!
$PROBE idle "$gs_pid" 60 > /dev/null || die "the daemon never blocked in its wait"
gs_pgrp=$(sed 's/^.*) //' "/proc/$gs_pid/stat" | cut -d' ' -f3)
[ "$gs_pgrp" = "$gs_pid" ] || die "the daemon is not the leader of its own group (group $gs_pgrp)"

xw 0x00 0xffbf
xw 0x4c 0x0040
echo 0 > "$LEVEL"
$PROBE wait-line "$RES/$name.cmd" started 30 || die "the command did not start"
kill -INT "-$gs_pid"
$PROBE exited "$gs_pid" 30 || die "the daemon did not end after the group's SIGINT"
gs_status=0
wait "$gs_pid" || gs_status=$?
echo 1 > "$LEVEL"
check "$name/exit-status" "$([ "$gs_status" = 0 ] && echo 1 || echo 0)" "exit status $gs_status"
gs_order=$(grep -o -e 'shell command' -e 'Ctrl-C pressed' -e 'DeInitiating interrupt' "$RES/$name.out" | tr '\n' '|')
check "$name/orderly-shutdown" \
  "$([ "$gs_order" = 'shell command|Ctrl-C pressed|DeInitiating interrupt|' ] && echo 1 || echo 0)" \
  "trace: $(tr '\n\t' '| ' < "$RES/$name.out" | head -c 400)"
gs_gone=1
grep -q 'N: Name="uinput-sample"' /proc/bus/input/devices && gs_gone=0
check "$name/device-gone" "$gs_gone" "uinput-sample still in /proc/bus/input/devices"

rm -f "$HOMEDIR/.tavrin_gpio_mapping.conf"
[ ! -e /sys/class/gpio/gpio35 ] || echo 35 > /sys/class/gpio/unexport
expander_power_on
