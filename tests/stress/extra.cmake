# The load/unload stress uses the export tests' twin library (tests/hostdll).
# Its reminder boxes need a display, hence the Xvfb and the prefix of its own
# (XVFB). It runs for about an hour (the box case alone some 42 minutes), so
# ./run test leaves it out; run it with
#   ctest --test-dir out/win32 -L stress --output-on-failure
if(WIN32 AND TARGET kvtest_stress AND TARGET ServiceBytesFakeDisplay)
  add_dependencies(kvtest_stress ServiceBytesFakeDisplay)
  set_tests_properties(kvtest_stress PROPERTIES LABELS "wine;stress")
  kv_suite_timeout(kvtest_stress 5400)
  kv_library_test(kvtest_stress kvtest_stress)
endif()
