#!/bin/sh
# The installed example configuration, read by the installed daemon on the
# simulated board, does what its own comments say: each row of its table
# ("press 6, press 7  =>  KEY_F1", "press 7  =>  runs COMMAND") is pressed
# in that order, released in reverse, and must give exactly that key, or
# that command and no key. A chord ("=>  KEY_LEFTALT+KEY_F4") goes down in
# its order and up in reverse, each in one frame; "hold 9 for 500 ms" is
# pressed, held that long on the board's clock and released. A file with
# GAMEPAD lines has a second device:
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

rows=$(sed -n 's/^#  *\(\(press\|hold\) [^=]*[^ =]\) *=> *\(.*[^ ]\) *$/\1|\3/p' "$config")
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
	held=
	case $presses in
	hold*)
		held=$(echo "$presses" | sed -n 's/^hold [0-9][0-9]* for \([0-9][0-9]*\) ms$/\1/p')
		[ -n "$held" ] || fail "cannot read '$presses'"
		buttons=$(echo "$presses" | sed 's/^hold \([0-9]*\) .*/\1/')
		;;
	*) buttons=$(echo "$presses" | sed 's/press //g; s/,/ /g') ;;
	esac
	script=$work/script
	: >"$script"
	for b in $buttons; do echo "press $b" >>"$script"; done
	[ -z "$held" ] || echo "advance $held" >>"$script"
	for b in $(echo "$buttons" | tr ' ' '\n' | sed '1!G;h;$!d'); do echo "release $b" >>"$script"; done
	# A tap's keys stay down 50 ms (--tap-ms) after the release.
	echo "advance 50" >>"$script"

	# A command is run through the PATH: a stand-in of its program writes
	# down how it was called.
	rm -f "$work/ran" "$work/bin"/*
	case $outcome in
	KEY_* | BTN_*)
		case $outcome in KEY_*) on=$keyboard ;; *) on=$pad ;; esac
		down= up=
		for key in $(echo "$outcome" | tr '+' ' '); do
			code=$(sed -n "s/^#define $key[[:space:]][[:space:]]*\(0x[0-9a-f][0-9a-f]*\|[0-9][0-9]*\).*/\1/p" "$codes")
			[ -n "$code" ] || fail "no key $key in $codes"
			code=$(printf '%d' "$code")
			down="$down${on}KEY $code 1
"
			up="${on}KEY $code 0
$up"
		done
		expected=$(printf '%s%sSYN\n%s%sSYN' "$down" "$on" "$up" "$on")
		# A chord on the keyboard goes down with its repeat delay written as
		# 0, and back after its frame, so that it never repeats.
		case $outcome in KEY_*+*)
			expected=$(printf '%sREP 0 0\n%s%sSYN\n%sREP 0 250\n%sSYN\n%s%sSYN' \
				"$on" "$down" "$on" "$on" "$on" "$up" "$on") ;;
		esac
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
