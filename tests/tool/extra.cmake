# The tool's own pieces that need no display (its progress lines, its words
# for failures, the names of the services, how display text is shown, its
# local files), and its command line run as a program (no display either).
if(TARGET kvtest_tool)
  target_sources(kvtest_tool PRIVATE ${CMAKE_SOURCE_DIR}/tools/morvane-tool/Progress.cpp
    ${CMAKE_SOURCE_DIR}/tools/morvane-tool/ServiceNames.cpp ${CMAKE_SOURCE_DIR}/tools/morvane-tool/Failures.cpp
    ${CMAKE_SOURCE_DIR}/tools/morvane-tool/DisplayText.cpp ${CMAKE_SOURCE_DIR}/tools/morvane-tool/ToolFiles.cpp)
  if(WIN32)
    target_sources(kvtest_tool PRIVATE ${CMAKE_SOURCE_DIR}/tools/morvane-tool/win32/WindowsFiles.cpp)
    target_link_libraries(kvtest_tool PRIVATE shell32)
  else()
    target_sources(kvtest_tool PRIVATE ${CMAKE_SOURCE_DIR}/tools/morvane-tool/portable/LinuxFiles.cpp)
  endif()
  target_include_directories(kvtest_tool PRIVATE ${CMAKE_SOURCE_DIR}/tools/morvane-tool)
  if(TARGET morvane-tool AND NOT WIN32)
    add_dependencies(kvtest_tool morvane-tool)
    target_compile_definitions(kvtest_tool PRIVATE KV_TOOL_PROGRAM="$<TARGET_FILE:morvane-tool>")
  endif()
endif()
