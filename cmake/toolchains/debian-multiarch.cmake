# Shared part of the toolchain files: a Debian cross compiler for
# TAVRIN_TARGET_TRIPLE, with the target's libraries and CMake packages taken
# from the multiarch folders (/usr/lib/<triple>) that `apt-get install
# NAME:ARCH` fills, and the target's programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAVRIN_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVRIN_TARGET_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVRIN_TARGET_TRIPLE})

# Headers and libraries of the target only: /usr/lib/<triple> through
# CMAKE_LIBRARY_ARCHITECTURE, and the compiler's own sysroot; never the
# build machine's /usr/lib/<its triple>. Programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIN_TARGET_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TAVRIN_QEMU_PROGRAM ${TAVRIN_QEMU})
if(TAVRIN_QEMU_PROGRAM)
  # The target's dynamic loader and libraries are the multiarch ones
  # (libc6:ARCH, libstdc++6:ARCH), found at their usual paths. Not the
  # compiler's sysroot through -L: mixing its loader with the multiarch C
  # library crashes every child process after fork.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRIN_QEMU_PROGRAM}
      CACHE STRING "Runs the target's programs on the build machine")
endif()
