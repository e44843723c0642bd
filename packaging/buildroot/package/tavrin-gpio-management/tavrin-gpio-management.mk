################################################################################
#
# tavrin-gpio-management
#
################################################################################

TAVRIN_GPIO_MANAGEMENT_VERSION = 1.0.0
# The source tree that this external tree is part of.
TAVRIN_GPIO_MANAGEMENT_SITE = $(BR2_EXTERNAL_TAVRIN_PATH)/../..
TAVRIN_GPIO_MANAGEMENT_SITE_METHOD = local
# Only the sources that the daemon's build reads: a checkout also holds
# build folders (of any name), packages and logs, which must not reach the
# package's build folder.
TAVRIN_GPIO_MANAGEMENT_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = \
	$(foreach path,CMakeLists.txt LICENSE README.md boardsim cmake config daemon engine trace \
		examples hardware input man packaging,--include=/$(path)) \
	--exclude='/*'
TAVRIN_GPIO_MANAGEMENT_LICENSE = MIT
TAVRIN_GPIO_MANAGEMENT_LICENSE_FILES = LICENSE
TAVRIN_GPIO_MANAGEMENT_DEPENDENCIES = i2c-tools
ifeq ($(BR2_PACKAGE_SYSTEMD),y)
TAVRIN_GPIO_MANAGEMENT_DEPENDENCIES += systemd host-pkgconf
endif

# The program and its man pages always; the service files of the init
# system the firmware runs, the unit a Type=notify one with a watchdog when
# the firmware has systemd (and so libsystemd). No tests, no simulated
# board.
TAVRIN_GPIO_MANAGEMENT_CONF_OPTS = \
	-DTAVRIN_BUILD_TESTS=OFF \
	-DTAVRIN_BUILD_BENCH=OFF \
	-DTAVRIN_WITH_LIBSYSTEMD=$(if $(BR2_PACKAGE_SYSTEMD),ON,OFF) \
	-DTAVRIN_INSTALL_SYSTEMD=$(if $(BR2_INIT_SYSTEMD),ON,OFF) \
	-DTAVRIN_INSTALL_SYSVINIT=$(if $(BR2_INIT_BUSYBOX)$(BR2_INIT_SYSV),ON,OFF) \
	-DTAVRIN_INSTALL_UDEV=$(if $(BR2_PACKAGE_HAS_UDEV),ON,OFF)

define TAVRIN_GPIO_MANAGEMENT_LINUX_CONFIG_FIXUPS
	$(call KCONFIG_ENABLE_OPT,CONFIG_INPUT_UINPUT)
	$(call KCONFIG_ENABLE_OPT,CONFIG_I2C_CHARDEV)
	$(call KCONFIG_ENABLE_OPT,CONFIG_GPIO_SYSFS)
endef

$(eval $(cmake-package))
