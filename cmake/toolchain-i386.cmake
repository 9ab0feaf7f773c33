# SPDX-License-Identifier: MIT
# keltra for i386 (32-bit x86) on an amd64 Debian: GCC's i686 compiler and the i386 libraries
# of Debian's multiarch (make test-i386 installs them); the programs run natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
