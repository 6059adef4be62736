# SPDX-License-Identifier: Apache-2.0
# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu; the tests run under
# qemu-user with the cross sysroot. The libraries the build needs come from cmake/aarch64 too:
# GoogleTest built from its sources, and the header-only CLI11, nlohmann-json and xxHash headers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

# Found here rather than in the host's directories, which hold x86-64 builds.
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR})
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR})
set(xxHash_DIR ${CMAKE_CURRENT_LIST_DIR})
