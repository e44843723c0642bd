# 64-bit ARM boards (arm64), with Debian's cross compiler and multiarch
# libraries:
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install crossbuild-essential-arm64 libi2c-dev:arm64
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# The tests are left out unless asked for (-DTAVRIN_BUILD_TESTS=ON, with
# the target's GoogleTest); they run under qemu-user when qemu-user-static
# is installed.
set(TAVRIN_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVRIN_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
