# What a host and Windows see of the library, its exports, the DLLs it
# imports (only those that ship with Windows), its resources and version
# information, against the list kept here: the same in every tree, the
# release tree's optimised and stripped DLL included. Needs no Wine.
if(WIN32 AND TARGET ServiceBytes)
  add_test(NAME dll_interface COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/pe-interface.py
    --objdump ${CMAKE_OBJDUMP} --windres ${CMAKE_RC_COMPILER} $<TARGET_FILE:ServiceBytes>
    --expect ${CMAKE_CURRENT_SOURCE_DIR}/interface/ServiceBytes.dll.txt)
  set_tests_properties(dll_interface PROPERTIES LABELS "interface" TIMEOUT 60)
endif()
