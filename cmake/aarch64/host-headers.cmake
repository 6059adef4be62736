# SPDX-License-Identifier: Apache-2.0
# Makes INTERFACE targets of header-only libraries installed for the host. Only their own
# directories are linked into the build tree: the host's /usr/include as a whole would hand the
# cross compiler x86-64 system headers.
function(velnor_host_headers target)
  set(staging ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${staging})
  foreach(directory ${ARGN})
    if(NOT EXISTS ${staging}/${directory})
      file(CREATE_LINK /usr/include/${directory} ${staging}/${directory} SYMBOLIC)
    endif()
  endforeach()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staging})
endfunction()
