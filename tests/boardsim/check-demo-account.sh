#!/bin/sh
# shellcheck disable=SC2016 # the demo script is read as text
# The demo's account, checked against its script: one line per command of
# examples/demo.script in the script's order, each with the keys it brought
# out by name; then the stop at the end. And the demo installs only what it
# needs, and runs the runner with the account.
#   check-demo-account.sh RUNNER SOURCE
set -eu
runner=$1 source_dir=$2
fail() {
	echo "FAIL: $*" >&2
	exit 1
}
script=$source_dir/examples/demo.script
demo=$source_dir/scripts/demo.sh
out=$(mktemp)
trap 'rm -f "$out"' EXIT

grep -q -- '"$runner" --account --config "$config" "$script"' "$demo" || fail "demo.sh does not run the runner with --account"
grep -q '^config=$top/examples/tavrin_gpio_mapping.conf$' "$demo" || fail "demo.sh runs another configuration"
grep -q '^script=$top/examples/demo.script$' "$demo" || fail "demo.sh runs another script"
"$runner" --account --config "$source_dir/examples/tavrin_gpio_mapping.conf" "$script" >"$out" ||
	fail "the runner failed"
account=$(sed -n '/^== account ==$/,$p' "$out" | sed 1d)

# What each command of the script is called in the account, in order.
words=$(sed 's/#.*//' "$script" | awk '
	$1 == "press" && NF == 2 { print "Pressed button " $2 }
	$1 == "release" && NF == 2 { print "Released button " $2 }
	$1 == "advance" { print $2 " ms passed" }
	NF && $1 != "press" && $1 != "release" && $1 != "advance" { print "unexpected: " $0 }')
[ "$(echo "$account" | sed -n 's/: .*//p' | head -n "$(echo "$words" | wc -l)")" = "$words" ] ||
	fail "the account's commands are not the script's: $account"

# The keys of the example configuration, by name, in the script's order.
# The example has a gamepad line, so each key says its device.
expected='Pressed button 0: KEY_UP down on uinput-sample.
Released button 0: KEY_UP up on uinput-sample.
Pressed button 6: nothing came out.
Pressed button 7: KEY_F1 down on uinput-sample.
Released button 7: KEY_F1 up on uinput-sample.
Released button 6: nothing came out.
Pressed button 8: BTN_START down on uinput-sample gamepad.
Released button 8: BTN_START up on uinput-sample gamepad.
2000 ms passed: nothing came out.
Pressed button 4: KEY_ENTER down on uinput-sample.
At the end, SIGINT: KEY_ENTER up on uinput-sample (the input core, as the device went away).
The daemon exited with status 0.'
[ "$account" = "$expected" ] || fail "the account is:
$account
expected:
$expected"

# The demo's packages: no emulator, kernel, clang, cross compiler,
# valgrind or test library.
lists=$(sed -n 's|^"$top/scripts/install-deps.sh" --quiet ||p' "$demo")
[ -n "$lists" ] || fail "demo.sh names no package lists"
for list in $lists; do
	sed 's/#.*//' "$source_dir/scripts/deps/$list.list"
done | tr -s ' \t' '\n' | grep -E 'qemu|linux-image|linux-source|clang|llvm|crossbuild|:arm|valgrind|gtest|gmock|benchmark|lintian' &&
	fail "the demo installs more than it needs"
echo "demo account: ok"
