#!/bin/sh
# The runner's --update on copies of the cases: a case whose expected blocks
# are stale fails the check, is rewritten to exactly the file in the tree
# (its description, configuration and script untouched), and then passes;
# a second update changes nothing. A case whose run fails, or that lacks a
# block, is left byte for byte as it was.
#
#   check-update.sh RUN_CASE TAVRIN_BOARDSIM CASE.t...
set -eu
[ $# -ge 3 ] || { echo "usage: check-update.sh RUN_CASE TAVRIN_BOARDSIM CASE.t..." >&2; exit 2; }
run_case=$1 boardsim=$2
shift 2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-update.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-update: $*" >&2; exit 1; }

# Every case with its expected blocks replaced by a report no run gives.
for case_file in "$@"; do
  copy=$tmp/$(basename "$case_file")
  awk '$0 == "== output ==" { exit } { print }' "$case_file" > "$copy"
  printf '== output ==\nstale line\n== events ==\nKEY 1 1\n== exit ==\n1\n' >> "$copy"
  ! sh "$run_case" "$boardsim" "$copy" > /dev/null 2>&1 || fail "$copy: a stale case passes the check"
done

sh "$run_case" --update "$boardsim" "$tmp"/*.t > "$tmp/report" || fail "the update failed"
ls "$tmp" | grep -q '\.update$' && fail "an update left its new file behind"
for case_file in "$@"; do
  name=$(basename "$case_file" .t)
  copy=$tmp/$name.t
  cmp "$case_file" "$copy" || fail "$name: the update differs from the case in the tree"
  grep -qx "$name: updated" "$tmp/report" || fail "$name: the update did not say so"
  sh "$run_case" "$boardsim" "$copy" > /dev/null || fail "$name: the updated case fails"
done
sh "$run_case" --update "$boardsim" "$tmp"/*.t > "$tmp/report" || fail "the second update failed"
[ "$(grep -c ': unchanged$' "$tmp/report")" -eq $# ] || fail "a second update changed a case"

# A run that fails and a case without its exit block are left as they were.
first=$tmp/$(basename "$1")
cp "$first" "$tmp/refused.t"
sed -i 's/^== script ==$/== script ==\nnot-a-step/' "$tmp/refused.t"
cp "$tmp/refused.t" "$tmp/refused.before"
status=0
sh "$run_case" --update "$boardsim" "$tmp/refused.t" "$first" > /dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a failed run gives status $status, not 1"
cmp "$tmp/refused.before" "$tmp/refused.t" || fail "a failed run rewrote its case"
cmp "$1" "$first" || fail "the case after a failed one was not kept right"

grep -vx '== exit ==' "$first" > "$tmp/incomplete.t"
cp "$tmp/incomplete.t" "$tmp/incomplete.before"
status=0
sh "$run_case" --update "$boardsim" "$tmp/incomplete.t" > /dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "a case without its exit block gives status $status, not 2"
cmp "$tmp/incomplete.before" "$tmp/incomplete.t" || fail "a case without its exit block was rewritten"
echo "check-update: $# cases updated from stale blocks to the tree's"
