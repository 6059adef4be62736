# SPDX-License-Identifier: Apache-2.0
# Floating-point and warning settings shared by every target.
#
# The benchmark's figures are exact to the bit, so every product must be rounded before it is
# added: GCC fuses a*b+c by default whenever the target has FMA (and always on aarch64), hence
# -ffp-contract=off everywhere. Fast-math would also set flush-to-zero for the whole process.

foreach(flags_var CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_CXX_FLAGS_DEBUG
                  CMAKE_CXX_FLAGS_RELWITHDEBINFO)
  if("${${flags_var}}" MATCHES "-ffast-math|-Ofast|-ffp-contract=fast|-funsafe-math-optimizations")
    message(FATAL_ERROR "${flags_var} holds '${${flags_var}}': fast-math would change the figures")
  endif()
endforeach()

set(VELNOR_FP_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  # Keep doubles in SSE2 registers: x87 holds intermediates in 80 bits.
  list(APPEND VELNOR_FP_FLAGS -msse2 -mfpmath=sse)
endif()
add_compile_options(${VELNOR_FP_FLAGS})

set(VELNOR_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                         -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
if(VELNOR_WERROR)
  list(APPEND VELNOR_WARNING_FLAGS -Werror)
endif()

# Debian's hardening of the programs it ships. Every symbol is bound at start-up, so that the
# relocations are made read-only before main runs; this changes no code.
add_link_options(LINKER:-z,now)

# The rest of Debian's hardening, for the directory that calls it and those it adds after: libc
# calls checked against the sizes the compiler knows. It needs optimisation, the sanitizers do
# their own checks, and it changes the code around the calls, so the engine, whose code is the
# timed arithmetic, is left as the release flags alone make it.
function(velnor_fortify_libc_calls)
  if(NOT (VELNOR_SANITIZE OR VELNOR_SANITIZE_THREAD OR VELNOR_BUILD_FUZZ))
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
endfunction()

if(VELNOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(VELNOR_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VELNOR_BUILD_FUZZ)
  # Coverage for libFuzzer and both sanitizers in everything the fuzzer links.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Applies the project's warnings to a target built from our own sources.
function(velnor_target_warnings target)
  target_compile_options(${target} PRIVATE ${VELNOR_WARNING_FLAGS})
endfunction()

# The flags that decide the engine's arithmetic, as the runner reports them.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _velnor_build_type)
string(JOIN " " VELNOR_ENGINE_FLAGS_TEXT ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_velnor_build_type}}
       ${VELNOR_FP_FLAGS})
string(STRIP "${VELNOR_ENGINE_FLAGS_TEXT}" VELNOR_ENGINE_FLAGS_TEXT)
