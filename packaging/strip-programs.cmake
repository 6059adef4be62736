# SPDX-License-Identifier: Apache-2.0
# Run by CPack on the staged files before it packs them: strips the programs as Debian's dh_strip
# does, their symbols and also the compilers' version strings (.comment) and the .note section,
# which a program does not need at run time.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_VELNOR_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
