# Install rules and Debian packages.
#
#   cmake --install BUILD [--prefix P]        (DESTDIR=... for a staging tree)
#   cpack --config BUILD/CPackConfig.cmake    (the .deb for the build's target)
#
# Files that name other installed files (the service files, the man pages)
# are filled in at install time from the prefix actually used, so that
# `--prefix`, DESTDIR and CPack all get paths that match where things land.
include(GNUInstallDirs)

option(TAVRIN_INSTALL_SYSTEMD "Install the systemd unit and the modules-load.d entry" ON)
option(TAVRIN_INSTALL_UDEV "Install the udev rule that makes the devices visible to systemd" ON)
option(TAVRIN_INSTALL_SYSVINIT "Install the BusyBox/SysV init script" ON)
option(TAVRIN_COMPRESS_MAN "Install the man pages compressed with gzip" ON)

# Debian names a package's documentation folder after the package, whose name
# may not hold underscores.
set(TAVRIN_PACKAGE_NAME tavrin-gpio-management)
set(TAVRIN_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${TAVRIN_PACKAGE_NAME}" CACHE STRING
    "Documentation folder, relative to the prefix")
set(TAVRIN_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING "systemd system unit folder, relative to the prefix")
set(TAVRIN_MODULES_LOAD_DIR "lib/modules-load.d" CACHE STRING "modules-load.d folder, relative to the prefix")
set(TAVRIN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "udev rules folder, relative to the prefix")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Full RELRO: the dynamic linker resolves every symbol at start, then makes
# the offset table read-only (relro alone is already the toolchain default).
target_link_options(tavrin_gpio_management PRIVATE -Wl,-z,relro -Wl,-z,now)

install(TARGETS tavrin_gpio_management RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT daemon)
# The installed program goes without the compiler's notes (.comment, .note),
# which nothing reads at run time, as Debian's own packages do.
if(CMAKE_STRIP)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/tavrin_gpio_management\"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"${CMAKE_STRIP}: \${rc}\")
    endif()" COMPONENT daemon)
endif()

# Only ever as an example: an existing /etc/tavrin_gpio_mapping.conf is the
# administrator's and is never touched.
install(FILES ${CMAKE_SOURCE_DIR}/examples/tavrin_gpio_mapping.conf
        DESTINATION ${TAVRIN_DOCDIR}/examples COMPONENT daemon)

if(TAVRIN_INSTALL_UDEV)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/udev/60-tavrin_gpio_management.rules
          DESTINATION ${TAVRIN_UDEV_RULES_DIR} COMPONENT daemon)
endif()
if(TAVRIN_INSTALL_SYSTEMD)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/modules-load/tavrin_gpio_management.conf
          DESTINATION ${TAVRIN_MODULES_LOAD_DIR} COMPONENT daemon)
endif()

# The install-time part: everything below is handed to install-files.cmake.
set(tavrin_install_settings
  "set(TAVRIN_TEMPLATE_DIR \"${CMAKE_SOURCE_DIR}\")\n"
  "set(TAVRIN_WORK_DIR \"${CMAKE_BINARY_DIR}/packaging/install-work\")\n"
  "set(TAVRIN_PACKAGE_NAME \"${TAVRIN_PACKAGE_NAME}\")\n"
  "set(TAVRIN_VERSION \"${PROJECT_VERSION}\")\n"
  "set(TAVRIN_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")\n"
  "set(TAVRIN_MANDIR \"${CMAKE_INSTALL_MANDIR}\")\n"
  "set(TAVRIN_DOCDIR \"${TAVRIN_DOCDIR}\")\n"
  "set(TAVRIN_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")\n"
  "set(TAVRIN_SYSTEMD_UNITDIR \"${TAVRIN_SYSTEMD_UNITDIR}\")\n"
  "set(TAVRIN_MODULES_LOAD_DIR \"${TAVRIN_MODULES_LOAD_DIR}\")\n"
  "set(TAVRIN_UDEV_RULES_DIR \"${TAVRIN_UDEV_RULES_DIR}\")\n"
  "set(TAVRIN_INSTALL_SYSTEMD ${TAVRIN_INSTALL_SYSTEMD})\n"
  "set(TAVRIN_INSTALL_UDEV ${TAVRIN_INSTALL_UDEV})\n"
  "set(TAVRIN_INSTALL_SYSVINIT ${TAVRIN_INSTALL_SYSVINIT})\n"
  "set(TAVRIN_COMPRESS_MAN ${TAVRIN_COMPRESS_MAN})\n"
  "set(TAVRIN_SERVICE_NOTIFY ${tavrin_libsystemd})\n")
string(CONCAT tavrin_install_settings ${tavrin_install_settings})
install(CODE "${tavrin_install_settings}set(TAVRIN_INSTALL_COMPONENT daemon)\ninclude(\"${CMAKE_CURRENT_LIST_DIR}/install-files.cmake\")"
        COMPONENT daemon)
# The init script is a component of its own: Debian packages leave it out,
# since Debian boards run the systemd unit.
if(TAVRIN_INSTALL_SYSVINIT)
  install(CODE "${tavrin_install_settings}set(TAVRIN_INSTALL_COMPONENT sysvinit)\ninclude(\"${CMAKE_CURRENT_LIST_DIR}/install-files.cmake\")"
          COMPONENT sysvinit)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/deb.cmake)
