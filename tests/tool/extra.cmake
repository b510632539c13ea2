# The tool's own pieces that need no display (its progress lines).
if(TARGET kvtest_tool)
  target_sources(kvtest_tool PRIVATE ${CMAKE_SOURCE_DIR}/tools/morvane-tool/Progress.cpp)
  target_include_directories(kvtest_tool PRIVATE ${CMAKE_SOURCE_DIR}/tools/morvane-tool)
endif()
