# SPDX-License-Identifier: Apache-2.0
# GoogleTest built for the target from Debian's sources (package googletest), which define
# GTest::gtest and GTest::gtest_main themselves.
if(NOT TARGET GTest::gtest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
