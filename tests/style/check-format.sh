#!/bin/sh
# Every tracked C++ file must be as clang-format leaves it with the tree's
# .clang-format.
#
#   check-format.sh CLANG_FORMAT SOURCE_DIR
#
# The files are git's tracked ones; in a tree without git (an unpacked
# source package), every C++ file outside the build trees.
set -eu
[ $# -eq 2 ] || { echo "usage: check-format.sh CLANG_FORMAT SOURCE_DIR" >&2; exit 2; }
clang_format=$1 source_dir=$2
cd "$source_dir"

list=$(mktemp)
trap 'rm -f "$list"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	# Only what is there: a file removed in the work tree is not yet gone from git.
	git ls-files -- '*.cpp' '*.h' '*.c' |
		while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done >"$list"
else
	find . -path './build*' -prune -o -type f \
		\( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
		sed 's|^\./||' | LC_ALL=C sort >"$list"
fi
[ -s "$list" ] || { echo "no C++ files found below $source_dir" >&2; exit 1; }

count=$(wc -l <"$list")
# One run for all of them; only when it finds something, one run a file to
# name each.
if tr '\n' '\0' <"$list" |
	xargs -0 "$clang_format" --style=file --dry-run --Werror >/dev/null 2>&1; then
	echo "$count files formatted"
	exit 0
fi
bad=0
while IFS= read -r file; do
	if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
		echo "not formatted: $file (clang-format -i $file)"
		bad=$((bad + 1))
	fi
done <"$list"
echo "$bad of $count files differ from what clang-format makes of them" >&2
exit 1
