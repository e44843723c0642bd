#!/bin/sh
# The udev rule's links and joystick tag for the daemon's virtual devices,
# by udev's own rule engine: "udevadm test" on input devices made up in a
# sysfs of this test's own, with the package's rule and a stand-in for
# input_id as the only rules. All
# of it happens in a private mount namespace over the machine's /sys, /dev,
# /run and rules folders, so nothing of the machine is read or changed.
#   check-udev-links.sh RULES_FILE
# Exits 77 (skipped) where no mount namespace can be made or udevadm is
# missing.
set -eu
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

if [ "${1:-}" = --inside ]; then
	work=$2
	rules=$3
	# Rules folders other than /etc's are emptied: only the package's rule runs,
	# and one of the test's before it.
	mkdir -p "$work/sys/class/input" "$work/sys/devices/virtual/input" "$work/dev" "$work/run" \
		"$work/rules" "$work/empty"
	cp "$rules" "$work/rules/"
	# As if input_id took every device for a joystick: the rule must take
	# that back from the keyboard, and leave the others as they are.
	echo 'SUBSYSTEM=="input", ENV{ID_INPUT_JOYSTICK}="1"' > "$work/rules/59-all-joysticks.rules"
	touch "$work/dev/null"
	mount --bind /dev/null "$work/dev/null"
	mount --rbind "$work/dev" /dev
	mount --bind "$work/sys" /sys
	mount --bind "$work/run" /run
	mount --bind "$work/rules" /etc/udev/rules.d
	for folder in /lib/udev/rules.d /usr/lib/udev/rules.d /usr/local/lib/udev/rules.d; do
		[ ! -d "$folder" ] || mount --bind "$work/empty" "$folder"
	done

	# make_device N NAME BUS VENDOR PRODUCT PHYS: inputN with its eventN, as
	# the input core registers a uinput device (name, phys and ids as sysfs
	# shows them).
	make_device() {
		d=/sys/devices/virtual/input/input$1
		mkdir -p "$d/id" "$d/event$1"
		printf '%s\n' "$2" > "$d/name"
		printf '%s\n' "$6" > "$d/phys"
		printf '%s\n' "$3" > "$d/id/bustype"
		printf '%s\n' "$4" > "$d/id/vendor"
		printf '%s\n' "$5" > "$d/id/product"
		printf '0001\n' > "$d/id/version"
		printf 'PRODUCT=%s/%s/%s/1\nNAME="%s"\nPHYS="%s"\n' "$3" "$4" "$5" "$2" "$6" > "$d/uevent"
		printf 'MAJOR=13\nMINOR=%d\nDEVNAME=input/event%d\n' $((64 + $1)) "$1" > "$d/event$1/uevent"
		ln -s ../../../../class/input "$d/subsystem"
		ln -s ../../../../../class/input "$d/event$1/subsystem"
		ln -s "../../devices/virtual/input/input$1" "/sys/class/input/input$1"
		ln -s "../../devices/virtual/input/input$1/event$1" "/sys/class/input/event$1"
	}
	# What udev gives a device: its links and its joystick tag, on one line.
	udev_view() { # DEVPATH
		SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test "$1" 2> /dev/null |
			sed -n -e 's/^DEVLINKS=/links=/p' -e 's/^ID_INPUT_JOYSTICK=/joystick=/p' | sort | paste -sd ' ' -
	}

	failures=0
	while IFS='|' read -r n name bus vendor product phys expected; do
		make_device "$n" "$name" "$bus" "$vendor" "$product" "$phys"
		got=$(udev_view "/devices/virtual/input/input$n/event$n")
		if [ "$got" != "$expected" ]; then
			echo "event of '$name' $bus:$vendor:$product phys '$phys': '$got', expected '$expected'" >&2
			failures=$((failures + 1))
		fi
	done <<- 'CASES'
		1|uinput-sample|0003|0001|0001||links=/dev/input/tavrin-keyboard
		2|uinput-sample gamepad|0003|0001|0002||joystick=1 links=/dev/input/tavrin-gamepad
		3|Handheld Keys|0003|0001|0001|tavrin_gpio_management/keyboard|links=/dev/input/tavrin-keyboard
		4|uinput-sample|0003|1d6b|0104|tavrin_gpio_management/keyboard|links=/dev/input/tavrin-keyboard
		5|Microsoft X-Box 360 pad|0003|045e|028e|tavrin_gpio_management/gamepad|joystick=1 links=/dev/input/tavrin-gamepad
		6|uinput-sample|0003|1234|5678||joystick=1
		7|uinput-sample|0006|0001|0001||joystick=1
		8|uinput-sample gamepad|0003|0001|0001||joystick=1
		9|Handheld Keys|0003|0001|0001|usb-0000:00:14.0-1/input0|joystick=1
	CASES
	# The input device itself is tagged as its event device is, and linked never.
	for n in 1 2; do
		got=$(udev_view "/devices/virtual/input/input$n")
		case $n in 1) expected= ;; 2) expected=joystick=1 ;; esac
		if [ "$got" != "$expected" ]; then
			echo "input$n: '$got', expected '$expected'" >&2
			failures=$((failures + 1))
		fi
	done
	[ "$failures" -eq 0 ] || fail "$failures cases"
	exit 0
fi

rules=$(realpath "$1")
command -v udevadm > /dev/null || {
	echo "SKIP: no udevadm"
	exit 77
}
unshare -m true 2> /dev/null || {
	echo "SKIP: no mount namespace can be made here"
	exit 77
}
# After input_id (60-input-id.rules), before the joystick and seat rules
# (70-joystick.rules, 70-uaccess.rules) that read ID_INPUT_JOYSTICK.
name=${rules##*/}
[ "60-input-id.rules" \< "$name" ] && [ "$name" \< "70-joystick.rules" ] ||
	fail "$name does not run between 60-input-id.rules and 70-joystick.rules"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The namespace, and every mount in it, ends with the inner shell: the
# folder is removed only after, from here.
unshare -m --propagation private sh "$0" --inside "$work" "$rules"
echo "udev rule: /dev/input/tavrin-keyboard and tavrin-gamepad, the pad a joystick"
