# Runs at install time (from cmake_install.cmake): fills in the files that
# name other installed files with the prefix of this install, then installs
# them. CMAKE_INSTALL_PREFIX here is the prefix of this install (--prefix,
# CPack's packaging prefix); DESTDIR is applied by file(INSTALL).

function(tavrin_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

string(REGEX REPLACE "/+$" "" tavrin_prefix "${CMAKE_INSTALL_PREFIX}")
tavrin_full_dir(SBINDIR "${TAVRIN_SBINDIR}")
tavrin_full_dir(MANDIR "${TAVRIN_MANDIR}")
tavrin_full_dir(DOCDIR "${TAVRIN_DOCDIR}")
tavrin_full_dir(UNITDIR "${TAVRIN_SYSTEMD_UNITDIR}")
tavrin_full_dir(MODULES_LOAD_DIR "${TAVRIN_MODULES_LOAD_DIR}")
tavrin_full_dir(UDEV_RULES_DIR "${TAVRIN_UDEV_RULES_DIR}")
# As GNUInstallDirs has it: the system's /etc for the prefixes / and /usr.
if(IS_ABSOLUTE "${TAVRIN_SYSCONFDIR}")
  set(SYSCONFDIR "${TAVRIN_SYSCONFDIR}")
elseif(tavrin_prefix STREQUAL "" OR tavrin_prefix STREQUAL "/usr")
  set(SYSCONFDIR "/${TAVRIN_SYSCONFDIR}")
else()
  set(SYSCONFDIR "${tavrin_prefix}/${TAVRIN_SYSCONFDIR}")
endif()

set(DAEMON "${SBINDIR}/tavrin_gpio_management")
set(EXAMPLE "${DOCDIR}/examples/tavrin_gpio_mapping.conf")
set(UNIT "${UNITDIR}/tavrin_gpio_management.service")
set(INIT_SCRIPT "${SYSCONFDIR}/init.d/S50tavrin_gpio_management")
set(INIT_DEFAULTS "${SYSCONFDIR}/default/tavrin_gpio_management")
set(UDEV_RULE "${UDEV_RULES_DIR}/60-tavrin_gpio_management.rules")
set(MODULES_LOAD "${MODULES_LOAD_DIR}/tavrin_gpio_management.conf")
set(VERSION "${TAVRIN_VERSION}")
# The unit's type follows the build: a daemon built with libsystemd tells
# systemd when it is ready and feeds a watchdog, one built without it
# cannot.
if(TAVRIN_SERVICE_NOTIFY)
  string(CONCAT SERVICE_TYPE
    "# The daemon tells systemd when it is ready (the keyboard, the\n"
    "# configuration, the interrupt line and the expander set up, or their\n"
    "# failures reported), when it reloads and when it stops, with a status\n"
    "# line for systemctl status. Its run loop pings the watchdog at least\n"
    "# every 15 s, also while a shell command runs: a loop that stalls for\n"
    "# 30 s is ended (SIGABRT) and, by Restart= below, started again.\n"
    "Type=notify\n"
    "WatchdogSec=30s")
else()
  string(CONCAT SERVICE_TYPE
    "# Built without libsystemd, the daemon tells systemd nothing: it counts\n"
    "# as started once it runs, and has no watchdog.\n"
    "Type=simple")
endif()

# One work folder per install, so that installs with different prefixes may
# run side by side from the same build tree.
string(MD5 tavrin_install_id "${CMAKE_INSTALL_PREFIX}|$ENV{DESTDIR}|${TAVRIN_INSTALL_COMPONENT}")
set(work "${TAVRIN_WORK_DIR}/${tavrin_install_id}")
file(MAKE_DIRECTORY "${work}")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# In the man pages a long path may break after any of its slashes (roff's
# \: break point), so that a long prefix still fits a terminal's width.
function(tavrin_configure_man_page template out)
  foreach(var DAEMON EXAMPLE UNIT INIT_SCRIPT INIT_DEFAULTS UDEV_RULE MODULES_LOAD)
    string(REPLACE "/" "/\\:" ${var} "${${var}}")
    string(REGEX REPLACE "^/\\\\:" "/" ${var} "${${var}}")
  endforeach()
  configure_file("${template}" "${out}" @ONLY)
endfunction()

if(TAVRIN_INSTALL_COMPONENT STREQUAL "daemon")
  foreach(page tavrin_gpio_management.8 tavrin_gpio_mapping.conf.5)
    string(REGEX MATCH "[0-9]$" section "${page}")
    tavrin_configure_man_page("${TAVRIN_TEMPLATE_DIR}/man/${page}.in" "${work}/${page}")
    if(TAVRIN_COMPRESS_MAN)
      # -n: no name or time stamp in the header, so that builds are reproducible.
      execute_process(COMMAND gzip -9 -n -c "${work}/${page}" OUTPUT_FILE "${work}/${page}.gz"
                      RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip ${page}: ${rc}")
      endif()
      set(page "${page}.gz")
    endif()
    file(INSTALL DESTINATION "${MANDIR}/man${section}" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${work}/${page}")
  endforeach()
  if(TAVRIN_INSTALL_SYSTEMD)
    configure_file("${TAVRIN_TEMPLATE_DIR}/packaging/systemd/tavrin_gpio_management.service.in"
                   "${work}/tavrin_gpio_management.service" @ONLY)
    file(INSTALL DESTINATION "${UNITDIR}" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${work}/tavrin_gpio_management.service")
  endif()
elseif(TAVRIN_INSTALL_COMPONENT STREQUAL "sysvinit")
  configure_file("${TAVRIN_TEMPLATE_DIR}/packaging/sysvinit/S50tavrin_gpio_management.in"
                 "${work}/S50tavrin_gpio_management" @ONLY)
  file(INSTALL DESTINATION "${SYSCONFDIR}/init.d" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
       FILES "${work}/S50tavrin_gpio_management")
endif()
