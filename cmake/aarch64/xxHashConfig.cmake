# SPDX-License-Identifier: Apache-2.0
# Debian's libxxhash-dev header, used header-only, so the same file serves the target.
include(${CMAKE_CURRENT_LIST_DIR}/host-headers.cmake)
if(NOT TARGET xxHash::xxhash)
  velnor_host_headers(xxHash::xxhash xxhash.h)
endif()
