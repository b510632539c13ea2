# Shared build rules: warnings, sanitizers, source collection by folder and
# the test-suite helper. A folder named win32/ holds code for the Windows build
# only, a folder named portable/ code for the native build only; everything
# else is built by both compilers.

set(KV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)

if(WIN32)
  set(KV_OTHER_BACKEND "/portable/")
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  set(KV_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
  # Nobody steps through the Windows programs on this machine: without debug
  # information and symbols the tree takes a fifth of the disk.
  set(CMAKE_C_FLAGS_DEBUG "-O0")
  set(CMAKE_CXX_FLAGS_DEBUG "-O0")
  # A release tree keeps the debug information of what ships (kv_ship) and
  # strips the rest.
  add_link_options("$<$<NOT:$<AND:$<CONFIG:Release>,$<BOOL:$<TARGET_PROPERTY:KV_SHIPPED>>>>:-s>")
  set(CMAKE_CROSSCOMPILING_EMULATOR env KV_WINEPREFIX=${KV_WINEPREFIX} ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
else()
  set(KV_OTHER_BACKEND "/win32/")
  # Line tables are all a sanitizer report or a debugger's backtrace needs;
  # compressed, and with the light optimisation the sanitizers are meant for,
  # they keep the instrumented tree small.
  set(CMAKE_C_FLAGS_DEBUG "-O1 -g1 -gz")
  set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1 -gz")
  add_link_options(-gz)
  if(KV_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# Release trees (./run dist, and the tree whose library the end-to-end suites
# load): optimised, each function and datum in a section of its own so that
# the linker drops what nothing reaches, and the same bytes from the same
# sources wherever the checkout lies: no source or build path and, in a PE
# file, no time stamp. The debug information is written and then moved into
# a file of its own beside each shipped binary (kv_ship).
set(KV_RELEASE_FLAGS "-O2 -g -DNDEBUG -ffunction-sections -fdata-sections -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
set(CMAKE_C_FLAGS_RELEASE "${KV_RELEASE_FLAGS}")
set(CMAKE_CXX_FLAGS_RELEASE "${KV_RELEASE_FLAGS}")
add_link_options($<$<CONFIG:Release>:-Wl,--gc-sections>)
if(WIN32)
  add_link_options($<$<CONFIG:Release>:-Wl,--no-insert-timestamp>)
endif()

# The time stamp of a shipped PE file: seconds since 1970, ./run gives the
# commit's time.
set(KV_SOURCE_DATE_EPOCH 0 CACHE STRING "Time stamp of the shipped PE files (seconds since 1970)")

# kv_ship(<target>): a binary that ships. In a release tree its debug
# information moves to <file>.debug, which the stripped file names in its
# .gnu_debuglink section (a debugger finds it beside the binary), and the
# linker's map of it is kept as <file>.map. objcopy writes a PE file's time
# stamp anew, from SOURCE_DATE_EPOCH when that is set.
function(kv_ship target)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  set_property(TARGET ${target} PROPERTY KV_SHIPPED ON)
  target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE:${target}>.map")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KV_SOURCE_DATE_EPOCH}
      ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KV_SOURCE_DATE_EPOCH}
      ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
      $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# kv_library_test(<test> <target>...): a Windows test that loads the library
# (or its test twin) as a host does. ./run test runs these in the release
# tree, against the DLL that ships; the target dll-suites builds the targets
# named here, which such tests need.
if(WIN32 AND BUILD_TESTING AND NOT TARGET dll-suites)
  add_custom_target(dll-suites)
endif()
function(kv_library_test test)
  if(NOT WIN32 OR NOT BUILD_TESTING OR NOT TEST ${test})
    return()
  endif()
  set_property(TEST ${test} APPEND PROPERTY LABELS dll)
  if(ARGN)
    add_dependencies(dll-suites ${ARGN})
  endif()
endfunction()

# kv_collect(<var> <dir>...): every .cpp below the folders that belongs to this build.
function(kv_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "${KV_OTHER_BACKEND}")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(kv_target_defaults target)
  target_compile_options(${target} PRIVATE ${KV_WARNINGS})
endfunction()
