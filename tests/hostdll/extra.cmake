# The exported interface tested under Wine, through LoadLibrary: the product
# DLL itself, and a twin of it whose ports all have a scripted display and
# whose reminders are real message boxes, so that unloading with reminders
# pending can be tried. The twin is the product's code but for its choice of
# services, which the files under win32/fakedll/ make instead.
if(WIN32 AND TARGET kvtest_hostdll)
  set(fake_dir ${CMAKE_CURRENT_SOURCE_DIR}/hostdll/win32/fakedll)
  get_target_property(suite_sources kvtest_hostdll SOURCES)
  list(FILTER suite_sources EXCLUDE REGEX "/fakedll/")
  set_property(TARGET kvtest_hostdll PROPERTY SOURCES ${suite_sources})

  file(GLOB fake_sources CONFIGURE_DEPENDS ${fake_dir}/*.cpp)
  add_library(ServiceBytesFakeDisplay SHARED ${fake_dir}/ServiceBytesFakeDisplay.def ${fake_sources})
  set_target_properties(ServiceBytesFakeDisplay PROPERTIES PREFIX "" OUTPUT_NAME ServiceBytesFakeDisplay
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  kv_target_defaults(ServiceBytesFakeDisplay)
  # Not whole: the archive's own service choice stays out, this one stands in.
  target_link_libraries(ServiceBytesFakeDisplay PRIVATE kvplatform kvcore
    -Wl,--kill-at -Wl,--enable-stdcall-fixup -Wl,--exclude-all-symbols
    -Wl,-e,_KvServiceBytesEntry@12
    setupapi hid advapi32 user32 gdi32 comctl32 kernel32)
  add_dependencies(kvtest_hostdll ServiceBytes ServiceBytesFakeDisplay)
endif()

# A hang here would otherwise hold up the whole run for the default time.
if(WIN32 AND TEST kvtest_hostdll)
  kv_suite_timeout(kvtest_hostdll 300)
  kv_library_test(kvtest_hostdll kvtest_hostdll)
endif()
