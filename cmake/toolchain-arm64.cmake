# SPDX-License-Identifier: MIT
# keltra for arm64 on another Debian: GCC's aarch64 compiler and the arm64 libraries of
# Debian's multiarch (make test-arm64 installs them); the programs run under qemu-user, which
# the build itself uses to list the unit tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
