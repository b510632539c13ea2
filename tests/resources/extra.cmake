# The resource set is read from the library itself.
if(WIN32 AND TARGET kvtest_resources)
  add_dependencies(kvtest_resources ServiceBytes)
  kv_library_test(kvtest_resources kvtest_resources)
endif()
