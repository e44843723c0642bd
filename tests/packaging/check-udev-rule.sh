#!/bin/sh
# The udev rule's test for the GPIO chip that carries the interrupt line (35,
# or the daemon's --interrupt-gpio N from its settings file), run the way
# udev runs it: $attr{...} replaced by the chip's attribute, $$ by $, the
# quoted part handed to /bin/sh -c.  check-udev-rule.sh RULES_FILE
set -eu
rules=$1
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# The rule as one line (udev joins lines that end with a backslash).
rules_joined=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$rules")
rule=$(echo "$rules_joined" | grep 'SUBSYSTEM=="gpio", ATTR{base}') || fail "no gpio rule"
echo "$rule" | grep -q 'TAG+="systemd"' || fail "the gpio rule does not tag the chip for systemd"
echo "$rule" | grep -q 'ENV{SYSTEMD_ALIAS}+="/sys/subsystem/gpio/devices/expander_interrupt_chip"' ||
	fail "the gpio rule does not give the alias that the unit waits for"
program=$(echo "$rule" | sed -n "s/.*PROGRAM=\"\/bin\/sh -c '\([^']*\)'\".*/\1/p")
[ -n "$program" ] || fail "no PROGRAM=\"/bin/sh -c '...'\" in the gpio rule"

settings=$(mktemp)
trap 'rm -f "$settings"' EXIT

# options base ngpio expected: chips numbered from 0, from 32 in banks of
# 32, and from 512 as newer kernels number them; "-" for no settings file.
failures=0
while read -r options base ngpio expected; do
	case "$options" in
	-) file=/nonexistent ;;
	*)
		file=$settings
		echo "TAVRIN_OPTIONS=\"$(echo "$options" | tr , ' ')\"" >"$file"
		;;
	esac
	script=$(echo "$program" | sed -e "s/\\\$attr{base}/$base/g" -e "s/\\\$attr{ngpio}/$ngpio/g" -e 's/\$\$/$/g')
	if TAVRIN_INIT_DEFAULTS=$file /bin/sh -c "$script"; then got=match; else got=no; fi
	if [ "$got" != "$expected" ]; then
		echo "options '$options', chip with base $base and $ngpio lines: $got, expected $expected" >&2
		failures=$((failures + 1))
	fi
done <<'CASES'
- 0 416 match
- 0 36 match
- 0 35 no
- 0 32 no
- 32 32 match
- 35 1 match
- 36 10 no
- 30 6 match
- 30 5 no
- 512 64 no
--interrupt-gpio,547 512 64 match
--interrupt-gpio,547 0 416 no
--interrupt-gpio,547 512 32 no
--interrupt-gpio=547 512 64 match
--interrupt-gpio=547 547 1 match
--interrupt-gpio=547 548 8 no
--interrupt-line,gpiochip0:35 0 416 no
--interrupt-line=gpiochip0:35 0 416 no
CASES
[ "$failures" -eq 0 ] || fail "$failures cases"

# The chip of --interrupt-line, as its character device (a device of the gpio
# bus, without base): by name or path, or any chip for a label.
rule=$(echo "$rules_joined" | grep 'SUBSYSTEM=="gpio", KERNEL=="gpiochip\[0-9\]\*", ATTR{base}!="?\*"') ||
	fail "no gpio rule for the character device"
echo "$rule" | grep -q 'ENV{SYSTEMD_ALIAS}+="/sys/subsystem/gpio/devices/expander_interrupt_chip"' ||
	fail "the character device rule does not give the alias that the unit waits for"
program=$(echo "$rule" | sed -n "s/.*PROGRAM=\"\/bin\/sh -c '\([^']*\)'\".*/\1/p")
[ -n "$program" ] || fail "no PROGRAM=\"/bin/sh -c '...'\" in the character device rule"
while read -r options kernel expected; do
	case "$options" in
	-) file=/nonexistent ;;
	*)
		file=$settings
		echo "TAVRIN_OPTIONS=\"$(echo "$options" | tr , ' ')\"" >"$file"
		;;
	esac
	script=$(echo "$program" | sed -e "s/\\\$kernel/$kernel/g" -e 's/\$\$/$/g')
	if TAVRIN_INIT_DEFAULTS=$file /bin/sh -c "$script"; then got=match; else got=no; fi
	if [ "$got" != "$expected" ]; then
		echo "options '$options', chip $kernel: $got, expected $expected" >&2
		failures=$((failures + 1))
	fi
done <<'CASES'
- gpiochip0 no
--interrupt-gpio,547 gpiochip0 no
--interrupt-line,gpiochip0:35 gpiochip0 match
--interrupt-line,gpiochip0:35 gpiochip1 no
--interrupt-line,gpiochip1:35 gpiochip10 no
--interrupt-line=/dev/gpiochip1:3 gpiochip1 match
--interrupt-line=/dev/gpiochip1:3 gpiochip0 no
--interrupt-line,1c20800.pinctrl:35 gpiochip0 match
--interrupt-line,gpio-mockup-A:35 gpiochip3 match
--interrupt-line,/dev/other:3 gpiochip0 no
CASES
[ "$failures" -eq 0 ] || fail "$failures cases"
echo "udev rule: the chip that holds the interrupt line is tagged"
