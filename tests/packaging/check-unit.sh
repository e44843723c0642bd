#!/bin/sh
# The installed unit passes `systemd-analyze verify`, run against the staged
# tree as its root (so that ExecStart= is looked up where the install put
# it) with this system's own units and its shell beside it, and the
# installed man pages for its Documentation= entries. Any message counts as
# a failure: verify exits 0 on unknown keys and bad values, and only says so.
#   check-unit.sh STAGE PREFIX
set -eu
stage=$1 prefix=$2
. "$(dirname "$0")/paths.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/usr/lib/systemd/system" "$root/etc/systemd/system"
cp -a /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
cp -a "$stage/." "$root/"
mkdir -p "$root/bin"
cp -L /bin/sh "$root/bin/sh"
messages=$(MANPATH=$stage$prefix/share/man SYSTEMD_LOG_COLOR=0 \
	systemd-analyze verify --root="$root" "$unit" 2>&1) || fail "systemd-analyze verify: $messages"
[ -z "$messages" ] || fail "systemd-analyze verify: $messages"

# A stop must outlast the daemon's shutdown: a pass (2 s), the start-up
# pause (1 s) and the pause before the keyboard goes (2 s).
timeout=$(sed -n 's/^TimeoutStopSec=\([0-9]*\)s$/\1/p' "$stage$unit")
[ -n "$timeout" ] && [ "$timeout" -gt 5 ] || fail "TimeoutStopSec=${timeout}s does not cover the 5-s shutdown"
# SIGTERM, the daemon's orderly stop, to the daemon and its commands alike.
grep -qx 'KillSignal=SIGTERM' "$stage$unit" || fail "the unit does not stop the daemon with SIGTERM"
grep -qx 'KillMode=control-group' "$stage$unit" || fail "the stop does not reach the daemon's commands"
! grep -q '^ExecStop=' "$stage$unit" || fail "the stop needs no ExecStop= of its own"

# No start may wait for a device unit: a daemon-reload can drop one (the
# alias of a udev rule's), and the start then hangs until the device
# timeout. The start loads the modules itself, before it waits (for a
# bounded time) in udev's database, and both before the daemon starts.
devices=$(grep -E '^(Wants|Requires|Requisite|BindsTo|After|PartOf|Upholds)=' "$stage$unit" | grep '\.device' || true)
[ -z "$devices" ] || fail "the unit depends on device units: $devices"
pre=$(sed -n 's/^ExecStartPre=//p' "$stage$unit")
first=$(echo "$pre" | sed -n 1p) second=$(echo "$pre" | sed -n 2p)
case "$first" in
"-+/sbin/modprobe -abq uinput i2c-dev") ;;
*) fail "the first ExecStartPre does not load uinput and i2c-dev outside the sandbox: $first" ;;
esac
case "$second" in
"-/bin/udevadm wait --timeout="[0-9]*" \$TAVRIN_WAIT_DEVICES") ;;
*) fail "the second ExecStartPre is no bounded wait for the devices: $second" ;;
esac
grep -qx 'Environment="TAVRIN_WAIT_DEVICES=/dev/uinput /dev/i2c-0"' "$stage$unit" ||
	fail "the unit does not wait for /dev/uinput and /dev/i2c-0 by default"
# The bounded wait and the pauses stay well inside systemd's start timeout.
wait_s=$(echo "$second" | sed -n 's/.*--timeout=\([0-9]*\).*/\1/p')
[ "$wait_s" -le 30 ] || fail "the device wait allows ${wait_s}s"
# A reload asks the daemon over its control socket, and fails exactly when
# the daemon kept its mappings: no "-", no separate check whose words could
# contradict the daemon's. The socket's directory is the unit's own.
reloads=$(sed -n 's/^ExecReload=//p' "$stage$unit" | tr '\n' ';')
[ "$reloads" = "$daemon \$TAVRIN_OPTIONS --reload;" ] ||
	fail "the unit's reload is not the daemon's own --reload: $reloads"
grep -qx 'RuntimeDirectory=tavrin_gpio_management' "$stage$unit" ||
	fail "the unit makes no runtime directory for the control socket"
# Readiness and the watchdog where the daemon can send them: a daemon
# linked with libsystemd gets a Type=notify unit with a watchdog, one
# without it a Type=simple unit, which systemd would otherwise wait for in
# vain, or end for a watchdog it never feeds.
if objdump -p "$stage$daemon" | grep -q 'NEEDED *libsystemd\.so'; then
	grep -qx 'Type=notify' "$stage$unit" || fail "a daemon with sd_notify, and the unit is not Type=notify"
	watchdog=$(sed -n 's/^WatchdogSec=\([0-9]*\)s$/\1/p' "$stage$unit")
	# The run loop pings at least every half interval, counting passes of
	# at most 4 s each: an interval under 8 s would ping at every pass.
	[ -n "$watchdog" ] && [ "$watchdog" -ge 8 ] || fail "WatchdogSec=${watchdog}s, not 8 s or more"
else
	grep -qx 'Type=simple' "$stage$unit" || fail "a daemon without sd_notify, and the unit is not Type=simple"
	! grep -q '^WatchdogSec=' "$stage$unit" || fail "a watchdog for a daemon that cannot feed it"
fi

# The sandbox: systemd's own score of the unit as installed, at most 6.0
# ("MEDIUM"), and none of the settings that would break a documented use:
# a private /tmp (commands leave flag files for other programs), /sys
# read-only (the sysfs export), hidden or listed devices (uinput, the bus
# and the GPIO chip, whose modules may come after the start), the clock's
# protection (it implies a device list).
exposure=$(SYSTEMD_LOG_COLOR=0 systemd-analyze security --offline=yes --root="$root" "$unit" 2>&1 |
	sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no score"
awk -v e="$exposure" 'BEGIN { exit !(e <= 6.0) }' || fail "exposure $exposure, over 6.0"
for setting in PrivateTmp=yes ProtectKernelTunables=yes PrivateDevices=yes DeviceAllow= \
	DevicePolicy= ProtectClock=yes MemoryDenyWriteExecute=yes; do
	! grep -q "^$setting" "$stage$unit" || fail "the unit sets $setting, which breaks a documented use"
done
echo "$unit: verified, exposure $exposure"
