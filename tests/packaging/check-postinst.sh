#!/bin/sh
# The Debian package's postinst, run by dpkg's rules in a staging root
# (DPKG_ROOT) holding the staged install: a new install enables the unit, a
# reconfigure keeps an administrator's disable, and nothing is done outside
# the root (no module is loaded and no unit started at install: the unit's
# own start loads the modules, see check-unit.sh).
#   check-postinst.sh STAGE POSTINST
set -eu
stage=$1 postinst=$2
prefix=/usr
. "$(dirname "$0")/paths.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp -a "$stage/." "$root/"

maintscript() { # ACTION...
	DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=tavrin-gpio-management DPKG_MAINTSCRIPT_NAME=postinst \
		sh "$postinst" "$@"
}
wants=/etc/systemd/system/multi-user.target.wants/tavrin_gpio_management.service
host_before=$(ls -l "$wants" 2>/dev/null || true)

maintscript configure
[ -L "$root$wants" ] || fail "a new install does not enable the unit ($wants)"
[ "$(readlink "$root$wants")" = "$unit" ] || fail "$wants points at $(readlink "$root$wants")"

# The administrator disables it; an upgrade's configure leaves it so.
DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=tavrin-gpio-management DPKG_MAINTSCRIPT_NAME=postinst \
	deb-systemd-helper disable tavrin_gpio_management.service
[ ! -e "$root$wants" ] || fail "deb-systemd-helper disable left $wants"
maintscript configure 1.0
[ ! -e "$root$wants" ] || fail "an upgrade enabled the unit that was disabled"

[ "$(ls -l "$wants" 2>/dev/null || true)" = "$host_before" ] || fail "the postinst changed this machine's $wants"
echo "postinst: enables a new install in the staging root, keeps a disable"
