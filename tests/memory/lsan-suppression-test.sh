#!/usr/bin/env bash
# The suppressions hide the reader's mapping list and nothing else: the probe
# leaks the list it read and one node of its own; with the suppressions only
# the probe's node is reported, without them the reader's allocations are.
# Usage: lsan-suppression-test.sh PROBE SUPPRESSIONS
set -uo pipefail
probe=$1 supp=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf '6,7\n6,KEYBOARD,KEY_A,x,y\n7,SHELL_COMMAND,true,x,y\n6+7,KEYBOARD,KEY_B,x,y\n' >"$home/.tavrin_gpio_mapping.conf"
run() { HOME=$home ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="$1" "$probe" 2>&1; }
fail=0
expect() { # description, text, pattern, wanted (yes/no)
  if grep -qE -- "$3" <<<"$2"; then found=yes; else found=no; fi
  if [ "$found" != "$4" ]; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi
}
with=$(run "suppressions=$supp:print_suppressions=1")
without=$(run "print_suppressions=0")
# A frame as either symbolizer names it: bare, or qualified with parameters.
push_frame=' in (push|\(anonymous namespace\)::push\(mapping_node[^/]*) '
text_frame=' in (store_text|\(anonymous namespace\)::store_text\([^/]*) '
own_frame=' in (push_elsewhere|\(anonymous namespace\)::push_elsewhere\(\)) '
used=' +[0-9]+ +[0-9]+ +\^'
expect "with suppressions, the probe's own node is reported" "$with" "$own_frame" yes
expect "with suppressions, no node from the reader's push" "$with" "$push_frame" no
expect "with suppressions, no text from the reader's store_text" "$with" "$text_frame" no
expect "with suppressions, exactly one leak left" "$with" 'SUMMARY: AddressSanitizer: [0-9]+ byte\(s\) leaked in 1 allocation\(s\)' yes
expect "a push pattern was used" "$with" "$used(push\\\$|\\(anonymous namespace\\)::push\\(mapping_node)" yes
expect "a store_text pattern was used" "$with" "$used(store_text\\\$|\\(anonymous namespace\\)::store_text\\(std::)" yes
expect "without suppressions, the reader's nodes are reported" "$without" "$push_frame" yes
expect "without suppressions, the reader's texts are reported" "$without" "$text_frame" yes
if [ "$fail" -ne 0 ]; then
  printf '%s\n--- with suppressions ---\n%s\n--- without ---\n%s\n' "" "$with" "$without"
fi
exit "$fail"
