#!/bin/sh
# Installs the build tree into a fresh staging tree, the way a package build
# or a firmware build does:  stage-install.sh BUILD STAGE PREFIX
# A configuration is put at STAGE/etc/tavrin_gpio_mapping.conf first: the
# install must leave it alone.
set -eu
build=$1 stage=$2 prefix=$3
rm -rf "$stage"
mkdir -p "$stage/etc"
printf '# the administrator'"'"'s own\n6,7\n' >"$stage/etc/tavrin_gpio_mapping.conf"
DESTDIR=$stage cmake --install "$build" --prefix "$prefix"
