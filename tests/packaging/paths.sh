# Sourced by the checks: where an install with prefix $prefix puts things,
# the system's /etc standing in for $prefix/etc when the prefix is /usr.
case "$prefix" in
/usr | /) sysconfdir=/etc ;;
*) sysconfdir=$prefix/etc ;;
esac
daemon=$prefix/sbin/tavrin_gpio_management
unit=$prefix/lib/systemd/system/tavrin_gpio_management.service
init_script=$sysconfdir/init.d/S50tavrin_gpio_management
man8=$prefix/share/man/man8/tavrin_gpio_management.8.gz
man5=$prefix/share/man/man5/tavrin_gpio_mapping.conf.5.gz
docdir=$prefix/share/doc/tavrin-gpio-management
example=$docdir/examples/tavrin_gpio_mapping.conf

fail() {
	echo "FAIL: $*" >&2
	exit 1
}
