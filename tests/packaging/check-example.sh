#!/bin/sh
# The installed example configuration, read by the installed daemon on the
# simulated board, does what its own comments say: each row of its table
# ("press 6, press 7  =>  KEY_F1", "press 7  =>  runs COMMAND") is pressed
# in that order, released in reverse, and must give exactly that key, or
# that command and no key. A file with GAMEPAD lines has a second device:
# the runner then names the device of each event, the keyboard's for
# KEY_* and the gamepad's for BTN_*.
#   check-example.sh STAGE PREFIX RUNNER
set -eu
stage=$(cd "$1" && pwd) prefix=$2 runner=$3
. "$(dirname "$0")/paths.sh"
codes=/usr/include/linux/input-event-codes.h
config=$stage$example
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=$(sed -n 's/^#  *\(press [^=]*[^ =]\) *=> *\(.*[^ ]\) *$/\1|\2/p' "$config")
# The table covers every mapping: the lines after the GPIO list.
mappings=$(grep -v '^#' "$config" | awk 'length > 1' | tail -n +2 | wc -l)
[ "$(echo "$rows" | grep -c .)" -eq "$mappings" ] ||
	fail "the comments describe $(echo "$rows" | grep -c .) presses, the file has $mappings mappings"

keyboard= pad=
if grep -v '^#' "$config" | grep -q '^[^,]*, *GAMEPAD,'; then
	keyboard='uinput-sample: ' pad='uinput-sample gamepad: '
fi

mkdir "$work/bin"
echo "$rows" | while IFS='|' read -r presses outcome; do
	buttons=$(echo "$presses" | sed 's/press //g; s/,/ /g')
	script=$work/script
	: >"$script"
	for b in $buttons; do echo "press $b" >>"$script"; done
	for b in $(echo "$buttons" | tr ' ' '\n' | sed '1!G;h;$!d'); do echo "release $b" >>"$script"; done

	# A command is run through the PATH: a stand-in of its program writes
	# down how it was called.
	rm -f "$work/ran" "$work/bin"/*
	case $outcome in
	KEY_* | BTN_*)
		code=$(sed -n "s/^#define $outcome[[:space:]][[:space:]]*\(0x[0-9a-f][0-9a-f]*\|[0-9][0-9]*\).*/\1/p" "$codes")
		[ -n "$code" ] || fail "no key $outcome in $codes"
		code=$(printf '%d' "$code")
		case $outcome in KEY_*) on=$keyboard ;; *) on=$pad ;; esac
		expected=$(printf '%sKEY %s 1\n%sSYN\n%sKEY %s 0\n%sSYN' "$on" "$code" "$on" "$on" "$code" "$on")
		ran=
		;;
	"runs "*)
		ran=${outcome#runs }
		program=${ran%% *}
		printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$program" "$work/ran" >"$work/bin/$program"
		chmod +x "$work/bin/$program"
		expected=
		;;
	*) fail "cannot check '$outcome'" ;;
	esac

	PATH=$work/bin:$PATH "$runner" --daemon "$stage$daemon" --config "$config" "$script" >"$work/report" ||
		fail "$presses: the runner failed"
	events=$(sed -n '/^== events ==$/,/^== exit ==$/p' "$work/report" | sed '1d;$d')
	status=$(sed -n '/^== exit ==$/{n;p;}' "$work/report")
	[ "$status" = 0 ] || fail "$presses: the daemon exited with $status"
	[ "$events" = "$expected" ] || {
		cat "$work/report"
		fail "$presses: keys '$events', the comments say $outcome"
	}
	if [ -n "$ran" ]; then
		[ "$(cat "$work/ran" 2>/dev/null)" = "$ran" ] || fail "$presses: ran '$(cat "$work/ran" 2>/dev/null)', the comments say $ran"
	fi
	echo "$presses => $outcome: ok"
done
echo "example configuration: ok"
