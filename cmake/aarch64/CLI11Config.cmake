# SPDX-License-Identifier: Apache-2.0
include(${CMAKE_CURRENT_LIST_DIR}/host-headers.cmake)
if(NOT TARGET CLI11::CLI11)
  velnor_host_headers(CLI11::CLI11 CLI)
endif()
