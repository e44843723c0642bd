# Debian package of the build's target (amd64, armhf or arm64), made by
# CPack from the "daemon" component: the daemon, its man pages, the example,
# the systemd unit, the udev rule and the module list. The init script is
# left out, since a Debian board runs the unit.

set(TAVRIN_DEB_MAINTAINER "tavrin_gpio_management developers <maintainers@tavrin-gpio-management.example>"
    CACHE STRING "Maintainer field of the Debian package")

# The architecture of the compiler's target, not of the build machine.
function(tavrin_deb_architecture out)
  set(arch "")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(arch "")
    endif()
  endif()
  if(NOT arch)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
      set(arch amd64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      set(arch arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
      set(arch armhf)
    else()
      set(arch ${CMAKE_SYSTEM_PROCESSOR})
    endif()
  endif()
  set(${out} ${arch} PARENT_SCOPE)
endfunction()
tavrin_deb_architecture(TAVRIN_DEB_ARCH)

set(tavrin_deb_dir ${CMAKE_BINARY_DIR}/packaging/deb)
foreach(doc copyright changelog)
  set(VERSION ${PROJECT_VERSION})
  set(MAINTAINER ${TAVRIN_DEB_MAINTAINER})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${doc}.in ${tavrin_deb_dir}/${doc} @ONLY)
endforeach()
# Debian keeps the changelog compressed, without a name or time in the header.
add_custom_command(OUTPUT ${tavrin_deb_dir}/changelog.gz
                   COMMAND gzip -9 -n -c ${tavrin_deb_dir}/changelog > ${tavrin_deb_dir}/changelog.gz
                   DEPENDS ${tavrin_deb_dir}/changelog VERBATIM)
add_custom_target(tavrin_deb_changelog ALL DEPENDS ${tavrin_deb_dir}/changelog.gz)
install(FILES ${tavrin_deb_dir}/copyright ${tavrin_deb_dir}/changelog.gz
        DESTINATION ${TAVRIN_DOCDIR} COMPONENT daemon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAVRIN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tavrin_gpio_management developers")
set(CPACK_PACKAGE_CONTACT ${TAVRIN_DEB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "expander buttons as a virtual keyboard and shell commands")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# DESTDIR installs: the install-time files then see /usr as their prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL daemon)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${TAVRIN_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAVRIN_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVRIN_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A small daemon for ARM Linux handhelds and boards whose buttons are wired to
an NXP PCAL6416A I2C I/O expander. It reads a mapping file, creates a
virtual keyboard through uinput, waits for the expander's interrupt and
turns buttons and button combinations into key presses and releases, or
into shell commands.
.
The package ships the daemon, its man pages, an annotated example
configuration, a systemd unit that stops the daemon with SIGINT, a udev
rule and a module list so that the unit starts once its devices are there.")
# The package and CPack's work folder go into the build folder, wherever
# cpack is started from.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# Read by cpack before it builds the package. dpkg-shlibdeps looks for the
# target's libraries in its multiarch folders. The dependencies are worked
# out with `file` and dpkg-shlibdeps; without them CPack fails with no word
# of why, so say it first.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack-project.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{DEB_HOST_ARCH} \"${TAVRIN_DEB_ARCH}\")
foreach(tool file dpkg-shlibdeps)
  find_program(tavrin_tool_\${tool} \${tool})
  if(NOT tavrin_tool_\${tool})
    message(FATAL_ERROR \"The Debian package needs the program \${tool}: apt-get install file dpkg-dev\")
  endif()
endforeach()
")
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
