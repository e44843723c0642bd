#!/bin/sh
# The installed man pages are complete and clean for both formatters:
# mandoc's linter and groff's warnings (through man-db) report nothing.
#   check-man-pages.sh STAGE PREFIX
set -eu
stage=$1 prefix=$2
. "$(dirname "$0")/paths.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for gz in "$man8" "$man5"; do
	page=$work/$(basename "$gz" .gz)
	zcat "$stage$gz" >"$page"
	if grep -n '@[A-Z_][A-Z_]*@' "$page"; then
		fail "$gz: placeholders left unfilled"
	fi
	lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "$gz: mandoc -T lint: $lint"
	[ -z "$lint" ] || fail "$gz: mandoc -T lint: $lint"
	warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
		fail "$gz: man: $warnings"
	[ -z "$warnings" ] || fail "$gz: groff warnings: $warnings"
	# mdoc reads a quoted phrase's first word as a macro when it is one
	# ("No"): the system's error texts must come out whole.
	text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
	if grep -q 'No such file' "$page" && ! echo "$text" | grep -q '“No such file or directory”'; then
		fail "$gz: an error text lost its first word: $(echo "$text" | grep -m1 'such file or directory')"
	fi
	echo "$gz: clean"
done
