#!/bin/sh
# The init script starts the daemon in the background, stops it with SIGTERM
# and returns only once it has exited, with either start-stop-daemon:
#   check-init-script.sh STAGE PREFIX STANDIN dpkg|busybox
# STANDIN is the stand-in daemon (standin_daemon.c); the installed script
# is run unchanged, its settings file pointing it at the stand-in. Nothing
# is loaded into the kernel (MODULES is empty) and nothing is written
# outside a temporary folder.
set -eu
stage=$1 prefix=$2 standin=$3 flavour=$4
. "$(dirname "$0")/paths.sh"
script=$stage$init_script
work=$(mktemp -d)
cleanup() {
	for pid in $(sed -n 's/^started pid=\([0-9]*\).*/\1/p' "$work"/*.log 2>/dev/null); do
		kill -KILL "$pid" 2>/dev/null || true
	done
	rm -rf "$work"
}
trap cleanup EXIT

# Its own copy, so that a check running beside this one (the other flavour)
# never matches this one's daemon.
cp "$standin" "$work/tavrin_gpio_management"
daemon_copy=$work/tavrin_gpio_management

mkdir "$work/bin"
case "$flavour" in
busybox)
	for applet in sh start-stop-daemon sleep rm modprobe printf echo cat sed; do
		ln -s "$(command -v busybox)" "$work/bin/$applet"
	done
	path=$work/bin
	shell="$(command -v busybox) sh"
	;;
dpkg)
	path=$work/bin:/usr/sbin:/usr/bin:/sbin:/bin
	shell=/bin/sh
	;;
*) fail "unknown flavour $flavour" ;;
esac
# logger: what reaches syslog lands in a file.
cat >"$work/bin/logger" <<EOS
#!/bin/sh
[ "\$1" = -t ] && [ "\$2" = tavrin_gpio_management ] || { echo "logger \$*: unexpected" >&2; exit 2; }
exec cat >>"$work/syslog.log"
EOS
chmod +x "$work/bin/logger"

# init ACTION SETTINGS...: runs the script with a settings file of its own.
init() {
	action=$1
	shift
	printf '%s\n' "DAEMON=$daemon_copy" "PIDFILE=$work/pid" "MODULES=" "$@" >"$work/defaults"
	PATH=$path TAVRIN_INIT_DEFAULTS=$work/defaults $shell "$script" "$action"
}

# Waits for the daemon's first line: the start returns before the daemon
# has run, and a SIGTERM that came before its handler would kill it.
wait_started() {
	tries=0
	until grep -q '^started' "$1" 2>/dev/null; do
		tries=$((tries + 1))
		[ "$tries" -lt 400 ] || fail "the daemon never started (no line in $1)"
		sleep 0.05
	done
	sed -n 's/^started pid=\([0-9]*\).*/\1/p' "$1"
}

# Gone: no such process, or a zombie waiting for a parent that is not ours.
gone() {
	state=$(sed -n 's/^[0-9]* ([^)]*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null)
	[ -z "$state" ] || [ "$state" = Z ]
}

expect() {
	what=$1 expected_status=$2 expected_text=$3
	shift 3
	status=0
	out=$("$@" 2>&1) || status=$?
	[ "$status" -eq "$expected_status" ] || fail "$what: exit status $status, expected $expected_status ($out)"
	echo "$out" | grep -q "$expected_text" || fail "$what: said '$out', expected '$expected_text'"
}

echo "== $flavour: start, status, second start, stop"
log=$work/daemon.log
expect "start" 0 "Starting tavrin_gpio_management: OK" init start "LOGFILE=$log"
pid=$(wait_started "$log")
grep -qx "started pid=$pid cwd=/ home=(unset)" "$log" || fail "daemon started as: $(sed -n 2p "$log")"
expect "status while running" 0 "is running" init status "LOGFILE=$log"
expect "second start" 0 "already running" init start "LOGFILE=$log"
[ "$(grep -c '^started' "$log")" -eq 1 ] || fail "a second start ran a second daemon"
expect "stop" 0 "Stopping tavrin_gpio_management: OK" init stop "LOGFILE=$log"
gone "$pid" || fail "stop returned while the daemon (pid $pid) still ran"
[ "$(cat "$log")" = "$(printf 'check cwd=/ home=(unset)\nstarted pid=%s cwd=/ home=(unset)\nSIGTERM\nexit 0' "$pid")" ] ||
	fail "the daemon was not checked from /, then started, given exactly one SIGTERM and ended: $(cat "$log")"
expect "status when stopped" 3 "is not running" init status "LOGFILE=$log"
expect "stop when stopped" 0 "not running" init stop "LOGFILE=$log"

echo "== $flavour: trace to syslog through logger"
expect "start" 0 "OK" init start
pid=$(wait_started "$work/syslog.log")
expect "stop" 0 "OK" init stop
gone "$pid" || fail "stop returned while the daemon (pid $pid) still ran"
grep -qx 'exit 0' "$work/syslog.log" || fail "the daemon's exit did not reach syslog: $(cat "$work/syslog.log")"
# BusyBox's shell runs its own logger applet, not the stand-in, for the
# script's own pipes; the daemon's pipe goes through /bin/sh and PATH.
if [ "$flavour" = dpkg ]; then
	[ "$(head -1 "$work/syslog.log")" = "check cwd=/ home=(unset)" ] ||
		fail "the configuration check did not reach syslog first: $(cat "$work/syslog.log")"
fi

echo "== $flavour: the daemon's options from the settings file"
log=$work/options.log
expect "start" 0 "OK" init start "LOGFILE=$log" 'TAVRIN_OPTIONS="--interrupt-gpio 547"'
pid=$(wait_started "$log")
expect "stop" 0 "OK" init stop "LOGFILE=$log"
grep -qx 'args --interrupt-gpio 547' "$log" || fail "the daemon was started as: $(cat "$log")"
grep -qx 'check args --interrupt-gpio 547 --check' "$log" ||
	fail "the configuration was not checked with the daemon's options: $(cat "$log")"

echo "== $flavour: reload asks the daemon, and fails when it kept its mappings"
log=$work/reload.log
options='TAVRIN_OPTIONS="--config /etc/tavrin/profile.conf"'
client="export STANDIN_PIDFILE=$work/pid"
expect "reload when stopped" 1 "Reloading tavrin_gpio_management: not running" init reload "LOGFILE=$log" "$options"
expect "start" 0 "OK" init start "LOGFILE=$log" "$options"
pid=$(wait_started "$log")
expect "reload" 0 "Reloading tavrin_gpio_management: OK" init reload "LOGFILE=$log" "$options" "$client"
expect "force-reload" 0 "Reloading tavrin_gpio_management: OK" init force-reload "LOGFILE=$log" "$options" "$client"
expect "reload kept" 1 "Reloading tavrin_gpio_management: FAIL (the mappings in use are kept)" \
	init reload "LOGFILE=$log" "$options" "$client" "export STANDIN_RELOAD_FAILS=1"
# The signal reaches the daemon after the reload returns: its line is waited
# for as long as the daemon runs.
until [ "$(grep -c '^SIGHUP$' "$log")" -ge 2 ]; do
	gone "$pid" && [ "$(grep -c '^SIGHUP$' "$log")" -lt 2 ] && fail "the daemon ended without two SIGHUPs: $(cat "$log")"
	sleep 0.05
done
[ "$(grep -c '^SIGHUP$' "$log")" -eq 2 ] || fail "the daemon did not get exactly two SIGHUPs: $(cat "$log")"
expect "status after reload" 0 "is running" init status "LOGFILE=$log" "$options"
expect "stop" 0 "OK" init stop "LOGFILE=$log" "$options"
gone "$pid" || fail "stop returned while the daemon (pid $pid) still ran"
check='check cwd=/ home=(unset)
check args --config /etc/tavrin/profile.conf --check'
[ "$(cat "$log")" = "$(printf '%s\nstarted pid=%s cwd=/ home=(unset)\nargs --config /etc/tavrin/profile.conf\nSIGHUP\nSIGHUP\nSIGTERM\nexit 0' "$check" "$pid")" ] ||
	fail "the daemon was not checked, started, asked to reload twice, then stopped: $(cat "$log")"

echo "== $flavour: a daemon that does not exit after SIGTERM is killed, and the stop fails"
log=$work/stuck.log
expect "start" 0 "OK" init start "LOGFILE=$log" "export STANDIN_IGNORE_STOP=1"
pid=$(wait_started "$log")
expect "stop" 1 "FAIL" init stop "LOGFILE=$log" "STOP_TIMEOUT=1"
gone "$pid" || fail "the stuck daemon (pid $pid) is still there"
grep -qx 'SIGTERM ignored' "$log" || fail "the daemon never got SIGTERM: $(cat "$log")"
! grep -q 'exit 0' "$log" || fail "unexpected: $(cat "$log")"

echo "== $flavour: start, then stop at once, ten times in a row"
# Each start returns once the daemon is up, so the stop right after it
# finds the daemon and stops it the orderly way. Every other round the
# trace goes through logger, where a shell sits beside the daemon.
log=$work/rapid.log
: >"$work/syslog.log"
round=1
while [ "$round" -le 10 ]; do
	if [ $((round % 2)) -eq 1 ]; then where="LOGFILE=$log"; else where="LOGFILE="; fi
	expect "start $round" 0 "Starting tavrin_gpio_management: OK" init start "$where"
	expect "stop $round" 0 "Stopping tavrin_gpio_management: OK" init stop "$where"
	expect "status after stop $round" 3 "is not running" init status "$where"
	round=$((round + 1))
done
for file in "$log" "$work/syslog.log"; do
	for line in '^started pid=' '^SIGTERM$' '^exit 0$'; do
		[ "$(grep -c "$line" "$file")" -eq 5 ] || fail "$file: not five lines '$line': $(cat "$file")"
	done
done

echo "init script with $flavour start-stop-daemon: ok"
