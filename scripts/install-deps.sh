#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Each file in
# scripts/deps/ lists the packages of one part of the project, one a line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t pkgs < <(cat "$here"/deps/*.list | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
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
# Foreign-architecture packages (name:arch) need their architecture enabled first.
for p in "${missing[@]}"; do
  case "$p" in
    *:*) arch=${p##*:}; dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch" ;;
  esac
done
apt-get update -q -o DPkg::Lock::Timeout=600
apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
