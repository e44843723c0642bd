#!/bin/sh
# The Buildroot external tree: its package, read by make as Buildroot reads
# it, points at this source tree with the project's version, and the cmake
# options it passes give a firmware tree the right files for BusyBox init
# and for systemd when built and installed as Buildroot's cmake-package
# does it (prefix /usr, `make DESTDIR=<target> install/fast`).
#   check-buildroot.sh SOURCE WORK JOBS
set -eu
source_dir=$(cd "$1" && pwd) work=$2 jobs=$3
# No more jobs than the cores this runs on.
[ "$(nproc)" -ge "$jobs" ] || jobs=$(nproc)
external=$source_dir/packaging/buildroot
pkg=$external/package/tavrin-gpio-management
fail() {
	echo "FAIL: $*" >&2
	exit 1
}
rm -rf "$work"
mkdir -p "$work"

name=$(sed -n 's/^name: *//p' "$external/external.desc")
[ "$name" = TAVRIN ] || fail "external.desc names '$name'"
grep -q "BR2_EXTERNAL_${name}_PATH/package/tavrin-gpio-management/Config.in" "$external/Config.in" ||
	fail "Config.in does not source the package"
grep -qx 'config BR2_PACKAGE_TAVRIN_GPIO_MANAGEMENT' "$pkg/Config.in" || fail "no BR2_PACKAGE_TAVRIN_GPIO_MANAGEMENT"
grep -q 'select BR2_PACKAGE_I2C_TOOLS' "$pkg/Config.in" || fail "the package does not select i2c-tools"

# The package's variables as make sees them; cmake-package itself is
# Buildroot's, and not needed to read them.
cat >"$work/Makefile" <<EOS
BR2_EXTERNAL_${name}_PATH := $external
cmake-package :=
include \$(BR2_EXTERNAL_${name}_PATH)/external.mk
print:
	@echo 'site=\$(abspath \$(TAVRIN_GPIO_MANAGEMENT_SITE))'
	@echo 'method=\$(TAVRIN_GPIO_MANAGEMENT_SITE_METHOD)'
	@echo 'version=\$(TAVRIN_GPIO_MANAGEMENT_VERSION)'
	@echo 'dependencies=\$(TAVRIN_GPIO_MANAGEMENT_DEPENDENCIES)'
	@echo 'options=\$(strip \$(TAVRIN_GPIO_MANAGEMENT_CONF_OPTS))'
	@echo 'license=\$(TAVRIN_GPIO_MANAGEMENT_LICENSE)'
	@echo 'license_files=\$(TAVRIN_GPIO_MANAGEMENT_LICENSE_FILES)'
	@echo "rsync=\$(TAVRIN_GPIO_MANAGEMENT_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS)"
EOS
get() {
	what=$1
	shift
	make -s -f "$work/Makefile" "$@" print | sed -n "s/^$what=//p"
}

[ "$(get site)" = "$source_dir" ] || fail "SITE is $(get site), not the source tree"
[ "$(get method)" = local ] || fail "SITE_METHOD is $(get method)"
version=$(sed -n 's/^project(tavrin_gpio_management VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$(get version)" = "$version" ] || fail "VERSION $(get version), the project is $version"
[ "$(get dependencies)" = i2c-tools ] || fail "DEPENDENCIES: $(get dependencies)"
# With systemd on the firmware, its libsystemd for sd_notify, found
# through pkg-config.
[ "$(get dependencies BR2_PACKAGE_SYSTEMD=y)" = "i2c-tools systemd host-pkgconf" ] ||
	fail "DEPENDENCIES with systemd: $(get dependencies BR2_PACKAGE_SYSTEMD=y)"

[ "$(get license)" = MIT ] || fail "LICENSE: $(get license)"
for file in $(get license_files); do
	[ -f "$source_dir/$file" ] || fail "LICENSE_FILES names $file, which the source tree lacks"
done
[ -n "$(get license_files)" ] || fail "no LICENSE_FILES"

# The local site as Buildroot copies it: its rsync, with the package's
# exclusions and Buildroot's own for version control. The copy has the
# sources, and none of the build folders a checkout holds (the test
# command's own build folder is one).
site=$work/site
eval "set -- $(get rsync)"
rsync -au --chmod=u=rwX,go=rX "$@" --exclude .svn --exclude .git --exclude .hg --exclude .bzr --exclude CVS \
	"$source_dir/" "$site"
[ -z "$(find "$site" -name CMakeCache.txt)" ] || fail "the site copy holds a build folder: $(find "$site" -name CMakeCache.txt)"
[ ! -e "$site/.git" ] || fail "the site copy holds .git"
for path in CMakeLists.txt LICENSE daemon/tavrin_gpio_management.cpp packaging/install.cmake man; do
	[ -e "$site/$path" ] || fail "the site copy lacks $path"
done

# Every option it passes is one the project has.
for option in $(get options BR2_INIT_BUSYBOX=y | tr ' ' '\n' | sed -n 's/^-D\([A-Z_]*\)=.*/\1/p'); do
	grep -rqsE "(option\($option |set\($option .* CACHE )" "$source_dir/CMakeLists.txt" "$source_dir/packaging" || fail "no option $option"
done

# init system settings, then the files the firmware must and must not get.
build=$work/build
check_target() {
	settings=$1 present=$2 absent=$3
	# shellcheck disable=SC2086
	options=$(get options $settings)
	# shellcheck disable=SC2086
	cmake -S "$site" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release $options \
		>"$work/configure.log" 2>&1 || {
		cat "$work/configure.log"
		fail "configure with $options"
	}
	cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 || {
		tail -30 "$work/build.log"
		fail "build"
	}
	target=$work/target
	rm -rf "$target"
	make -s -C "$build" DESTDIR="$target" install/fast >"$work/install.log" 2>&1 || {
		cat "$work/install.log"
		fail "make install"
	}
	for path in /usr/sbin/tavrin_gpio_management /usr/share/man/man8/tavrin_gpio_management.8.gz $present; do
		[ -e "$target$path" ] || fail "$settings: $path not installed"
	done
	for path in $present; do
		case $path in
		*.service | */init.d/*)
			grep -q "/usr/sbin/tavrin_gpio_management" "$target$path" || fail "$settings: $path does not start /usr/sbin/tavrin_gpio_management"
			;;
		esac
	done
	for path in $absent; do
		[ ! -e "$target$path" ] || fail "$settings: $path installed"
	done
	# The unit is the one the program can honour: notify and a watchdog
	# only with libsystemd.
	if [ -e "$target$unit" ]; then
		case $options in
		*-DTAVRIN_WITH_LIBSYSTEMD=ON*) type=notify ;;
		*) type=simple ;;
		esac
		grep -qx "Type=$type" "$target$unit" || fail "$settings: the unit is not Type=$type"
	fi
	[ ! -e "$target/etc/tavrin_gpio_mapping.conf" ] || fail "a configuration was installed"
	echo "$settings: ok"
}
unit=/usr/lib/systemd/system/tavrin_gpio_management.service
modules=/usr/lib/modules-load.d/tavrin_gpio_management.conf
rule=/usr/lib/udev/rules.d/60-tavrin_gpio_management.rules
init=/etc/init.d/S50tavrin_gpio_management
check_target "BR2_INIT_BUSYBOX=y" "$init" "$unit $modules $rule"
check_target "BR2_INIT_BUSYBOX=y BR2_PACKAGE_HAS_UDEV=y" "$init $rule" "$unit $modules"
check_target "BR2_INIT_SYSV=y" "$init" "$unit $modules $rule"
check_target "BR2_INIT_SYSTEMD=y BR2_PACKAGE_SYSTEMD=y BR2_PACKAGE_HAS_UDEV=y" "$unit $modules $rule" "$init"
check_target "BR2_INIT_NONE=y" "" "$init $unit $modules $rule"
echo "Buildroot package: ok"
