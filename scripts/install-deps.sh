#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Each file in
# scripts/deps/ lists the packages of one part of the project, one a line:
#   install-deps.sh [--quiet] [LIST...]
# LIST names files of scripts/deps/ without ".list" (all of them when none
# is named). --quiet keeps apt's output in a log, shown only if it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quiet=false
if [ "${1:-}" = --quiet ]; then
  quiet=true
  shift
fi
lists=()
for name in "$@"; do
  [ -f "$here/deps/$name.list" ] || { echo "install-deps: no list $name" >&2; exit 1; }
  lists+=("$here/deps/$name.list")
done
[ ${#lists[@]} -gt 0 ] || lists=("$here"/deps/*.list)
mapfile -t pkgs < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install: ${missing[*]}" >&2
  exit 1
fi
apt_opts=(-y -q -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# run COMMAND...: its output into the log when quiet; the log shown if it fails.
run() {
  if ! $quiet; then
    "$@"
    return
  fi
  "$@" >>"$log" 2>&1 || {
    cat "$log" >&2
    echo "install-deps: failed: $*" >&2
    return 1
  }
}
$quiet && echo "Installing ${#missing[@]} packages: ${missing[*]}"
# Foreign-architecture packages (name:arch) need their architecture enabled first.
for p in "${missing[@]}"; do
  case "$p" in
    *:*) arch=${p##*:}; dpkg --print-foreign-architectures | grep -qx "$arch" || run dpkg --add-architecture "$arch" ;;
  esac
done
run apt-get update -q -o DPkg::Lock::Timeout=600
run apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
