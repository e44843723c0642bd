#!/bin/sh
# Runs one behaviour case on the simulated board: the case's configuration
# and board script go to tavrin-boardsim, and what it prints (the daemon's
# output, its key events, its exit status) must be the case's expected
# blocks, byte for byte.
#
#   run-case.sh TAVRIN_BOARDSIM CASE.t
#
# A case is a text file of headed blocks, each running up to the next
# header: "== config ==" (the mapping file), "== script ==" (the runner's
# commands), then "== output ==", "== events ==" and "== exit ==", as the
# runner prints them. Lines before the first header describe the case.
set -eu

[ $# -eq 2 ] || { echo "usage: run-case.sh TAVRIN_BOARDSIM CASE.t" >&2; exit 2; }
boardsim=$1 case_file=$2
name=$(basename "$case_file" .t)

block() { # NAME FILE: the lines of one block
  awk -v want="== $1 ==" '/^== [a-z]+ ==$/ { on = ($0 == want); next } on' "$2"
}
expected() { # FILE: the runner's blocks, from the output on
  awk '$0 == "== output ==" { on = 1 } on' "$1"
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-case.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

for b in config script output events exit; do
  grep -qx "== $b ==" "$case_file" || { echo "$name: no '== $b ==' block" >&2; exit 2; }
done
block config "$case_file" > "$tmp/config"
# The daemon reads the file itself and refuses one that its group or others
# may write, whatever the umask made of it.
chmod 644 "$tmp/config"
block script "$case_file" > "$tmp/script"
expected "$case_file" > "$tmp/expected"

status=0
"$boardsim" --config "$tmp/config" "$tmp/script" > "$tmp/actual" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$name: tavrin-boardsim failed with status $status" >&2
  exit 1
fi
if ! diff -u --label "$name (expected)" --label "$name (simulated board)" \
	"$tmp/expected" "$tmp/actual"; then
  echo "$name: the daemon on the simulated board did otherwise" >&2
  exit 1
fi
