# 32-bit ARM boards (armhf), with Debian's cross compiler and multiarch
# libraries:
#   dpkg --add-architecture armhf && apt-get update
#   apt-get install crossbuild-essential-armhf libi2c-dev:armhf
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
# The tests are left out unless asked for (-DTAVRIN_BUILD_TESTS=ON, with
# the target's GoogleTest); they run under qemu-user when qemu-user-static
# is installed.
set(TAVRIN_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAVRIN_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
