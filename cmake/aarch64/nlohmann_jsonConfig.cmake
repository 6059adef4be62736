# SPDX-License-Identifier: Apache-2.0
include(${CMAKE_CURRENT_LIST_DIR}/host-headers.cmake)
if(NOT TARGET nlohmann_json::nlohmann_json)
  velnor_host_headers(nlohmann_json::nlohmann_json nlohmann)
endif()
