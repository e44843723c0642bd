#!/bin/sh
# Runs behaviour cases on the simulated board: each case's configuration
# and board script go to tavrin-boardsim, and what it prints (the daemon's
# output, its key events, its exit status) must be the case's expected
# blocks, byte for byte.
#
#   run-case.sh TAVRIN_BOARDSIM CASE.t...
#   run-case.sh --update TAVRIN_BOARDSIM CASE.t...
#
# A case is a text file of headed blocks, each running up to the next
# header: "== config ==" (the mapping file), "== script ==" (the runner's
# commands), then "== output ==", "== events ==" and "== exit ==", as the
# runner prints them. Lines before the first header describe the case.
#
# --update writes the runner's report in place of each case's expected
# blocks and keeps everything before "== output ==" as it is, so that a
# changed trace line is reviewed with git diff instead of edited by hand in
# every case. A case whose run fails is left as it was.
set -eu

usage() {
  echo "usage: run-case.sh [--update] TAVRIN_BOARDSIM CASE.t..." >&2
  exit 2
}
update=false
if [ "${1:-}" = --update ]; then
  update=true
  shift
fi
[ $# -ge 2 ] || usage
boardsim=$1
shift

block() { # NAME FILE: the lines of one block
  awk -v want="== $1 ==" '/^== [a-z]+ ==$/ { on = ($0 == want); next } on' "$2"
}
expected() { # FILE: the runner's blocks, from the output on
  awk '$0 == "== output ==" { on = 1 } on' "$1"
}
described() { # FILE: what the case gives the runner, up to its expected blocks
  awk '$0 == "== output ==" { exit } { print }' "$1"
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-case.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Runs one case into $tmp/actual. Returns: 0 when the runner reported, 1 when
# it failed, 2 when the case lacks a block.
run_case() { # NAME FILE
  for b in config script output events exit; do
    grep -qx "== $b ==" "$2" || { echo "$1: no '== $b ==' block" >&2; return 2; }
  done
  block config "$2" > "$tmp/config"
  # The daemon reads the file itself and refuses one that its group or
  # others may write, whatever the umask made of it.
  chmod 644 "$tmp/config"
  block script "$2" > "$tmp/script"
  status=0
  "$boardsim" --config "$tmp/config" "$tmp/script" > "$tmp/actual" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$1: tavrin-boardsim failed with status $status" >&2
    return 1
  fi
}

check_case() { # NAME FILE
  expected "$2" > "$tmp/expected"
  if ! diff -u --label "$1 (expected)" --label "$1 (simulated board)" \
	"$tmp/expected" "$tmp/actual"; then
    echo "$1: the daemon on the simulated board did otherwise" >&2
    return 1
  fi
}

# The new file is written beside the case and renamed over it, so that an
# interrupted update leaves the case whole.
update_case() { # NAME FILE
  { described "$2"; cat "$tmp/actual"; } > "$2.update"
  if cmp -s "$2.update" "$2"; then
    rm -f "$2.update"
    echo "$1: unchanged"
  else
    mv "$2.update" "$2"
    echo "$1: updated"
  fi
}

result=0
for case_file in "$@"; do
  name=$(basename "$case_file" .t)
  outcome=0
  run_case "$name" "$case_file" || outcome=$?
  if [ "$outcome" -eq 0 ]; then
    if $update; then
      update_case "$name" "$case_file"
    else
      check_case "$name" "$case_file" || outcome=1
    fi
  fi
  [ "$outcome" -le "$result" ] || result=$outcome
done
exit "$result"
