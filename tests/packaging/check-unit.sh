#!/bin/sh
# The installed unit passes `systemd-analyze verify`, run against the staged
# tree as its root (so that ExecStart= is looked up where the install put
# it) with this system's own units and its shell (which ExecStop= runs)
# beside it, and the installed man pages for its Documentation= entries. Any message counts as a failure: verify
# exits 0 on unknown keys and bad values, and only says so.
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
grep -qx 'KillSignal=SIGINT' "$stage$unit" || fail "the unit does not stop the daemon with SIGINT"
# A reload checks the configuration as a start does, whatever the check
# finds, and only then sends the SIGHUP that makes the daemon read it again.
reloads=$(sed -n 's/^ExecReload=//p' "$stage$unit" | tr '\n' ';')
[ "$reloads" = "-$daemon \$TAVRIN_OPTIONS --check;/bin/kill -HUP \$MAINPID;" ] ||
	fail "the unit's reload is not the check, then SIGHUP: $reloads"
echo "$unit: verified"
