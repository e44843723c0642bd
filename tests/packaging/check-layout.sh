#!/bin/sh
# The files of a staged install land where the unit, the init script and the
# man pages say, and nowhere else:  check-layout.sh SOURCE STAGE PREFIX
set -eu
source_dir=$1 stage=$2 prefix=$3
. "$(dirname "$0")/paths.sh"

[ -f "$stage$unit" ] || fail "no unit at $unit"
[ -f "$stage$init_script" ] || fail "no init script at $init_script"
[ -x "$stage$init_script" ] || fail "init script $init_script is not executable"
[ -f "$stage$man8" ] && [ -f "$stage$man5" ] || fail "man pages missing under $prefix/share/man"

exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$stage$unit")
[ "$exec_start" = "$daemon" ] || fail "unit runs '$exec_start', expected $daemon"
[ -x "$stage$exec_start" ] || fail "the unit's ExecStart $exec_start is not installed"
file -b "$stage$exec_start" | grep -q '^ELF' || fail "$exec_start is not a program"
init_daemon=$(sed -n 's/^DAEMON=//p' "$stage$init_script")
[ "$init_daemon" = "$exec_start" ] || fail "init script runs '$init_daemon', the unit '$exec_start'"

# Each page's Documentation= entry names an installed page.
for doc in $(sed -n 's/^Documentation=//p' "$stage$unit"); do
	name=${doc#man:}
	page=${name%(*}
	section=${name#*(}
	section=${section%)}
	[ -f "$stage$prefix/share/man/man$section/$page.$section.gz" ] || fail "unit documents $doc, not installed"
done

# The FILES section of the daemon's page: what it names under the prefix
# and in init.d is installed, and it names the unit, the init script, the
# program and the example.
# (\: is roff's break point, which the pages put after slashes.)
man_files=$(zcat "$stage$man8" | awk '/^\.Sh /{files = ($2 == "FILES")} files && /^\.It Pa /{gsub(/\\:/, "", $3); print $3}')
for path in "$daemon" "$unit" "$init_script" "$example"; do
	echo "$man_files" | grep -qx "$path" || fail "the man page's FILES do not name $path"
done
expected=$(mktemp)
actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT
{
	# The init script's settings file is the administrator's, not installed.
	echo "$man_files" | grep -E "^($prefix/|$sysconfdir/init\.d/)" | grep -v "^$sysconfdir/default/" || true
	echo "$man8"
	echo "$man5"
	echo "$docdir/copyright"
	echo "$docdir/changelog.gz"
} | sort -u >"$expected"
(cd "$stage" && find . -type f | sed 's|^\.||' | grep -vx /etc/tavrin_gpio_mapping.conf | sort) >"$actual"
diff -u "$expected" "$actual" || fail "installed files differ from the ones the man page names (- named, + installed)"

# The example is the project's, and an existing configuration is left alone.
cmp -s "$source_dir/examples/tavrin_gpio_mapping.conf" "$stage$example" || fail "installed example differs"
[ "$(cat "$stage/etc/tavrin_gpio_mapping.conf")" = "$(printf '# the administrator'"'"'s own\n6,7')" ] ||
	fail "the install changed /etc/tavrin_gpio_mapping.conf"

# The man page describes the unit as installed: every setting it names with
# a value is the unit's.
page_text=$(zcat "$stage$man8")
for key in Type KillSignal KillMode TimeoutStopSec Restart WorkingDirectory UnsetEnvironment StandardOutput; do
	line=$(grep "^$key=" "$stage$unit") || fail "unit has no $key="
	echo "$page_text" | grep -qF "$line" || fail "man page does not say '$line'"
done
echo "layout of $prefix: ok"
