#!/bin/sh
# cpack started from anywhere writes its package and its work folder into
# the build folder, and without the `file` program it says that it needs it:
#   check-cpack.sh BUILD
# `file` is hidden in a mount namespace of its own (an overlay on /usr/bin
# that whites it out); where that is not possible, that part is skipped.
set -eu
build=$(cd "$1" && pwd)
fail() {
	echo "FAIL: $*" >&2
	exit 1
}
elsewhere=$(mktemp -d)
trap 'rm -rf "$elsewhere" "$elsewhere.log"' EXIT
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

echo "== cpack from another folder"
rm -f "$build"/tavrin-gpio-management_*.deb
(cd "$elsewhere" && cpack --config "$build/CPackConfig.cmake") >"$elsewhere.log" 2>&1 || {
	cat "$elsewhere.log"
	fail "cpack"
}
[ -z "$(ls -A "$elsewhere")" ] || fail "cpack wrote into the folder it was started from: $(ls -A "$elsewhere")"
ls "$build"/tavrin-gpio-management_"$version"_*.deb >/dev/null 2>&1 || fail "no package in $build"
[ -d "$build/_CPack_Packages" ] || fail "no _CPack_Packages in $build"

echo "== cpack without the file program"
if ! unshare -m true 2>/dev/null; then
	echo "(no mount namespace here: skipped)"
	exit 0
fi
mkdir "$elsewhere/upper" "$elsewhere/work"
mknod "$elsewhere/upper/file" c 0 0
status=0
# shellcheck disable=SC2016
(cd "$elsewhere" && unshare -m sh -c '
	mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$1/upper,workdir=$1/work" /usr/bin || exit 77
	! command -v file >/dev/null || exit 77
	exec cpack --config "$2/CPackConfig.cmake"' sh "$elsewhere" "$build") >"$elsewhere.log" 2>&1 || status=$?
if [ "$status" -eq 77 ]; then
	echo "(cannot hide file here: skipped)"
	exit 0
fi
[ "$status" -ne 0 ] || fail "cpack succeeded without file"
grep -q "The Debian package needs the program file: apt-get install file dpkg-dev" "$elsewhere.log" || {
	cat "$elsewhere.log"
	fail "cpack did not say what is missing"
}
echo "cpack: ok"
