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
  add_link_options(-s)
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
