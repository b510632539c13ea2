# Sessions recorded with morvane-tool --trace, played again by morvane-sim
# --replay against the current tool (replay.sh): every trace natively, one
# row of each family under Wine. record.sh records them again.
set(field_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB field_traces CONFIGURE_DEPENDS ${field_dir}/*.trace)
if(TARGET morvane-tool AND NOT WIN32)
  foreach(trace IN LISTS field_traces)
    get_filename_component(name ${trace} NAME_WE)
    add_test(NAME field_${name} COMMAND ${field_dir}/replay.sh ${trace} $<TARGET_FILE:morvane-sim>
      $<TARGET_FILE:morvane-tool>)
    set_tests_properties(field_${name} PROPERTIES LABELS "native;tool;field" TIMEOUT 300)
  endforeach()
  # A recording with one answer byte changed: the replay stops and names the line.
  add_test(NAME field_changed_answer COMMAND ${field_dir}/changed-answer.sh $<TARGET_FILE:morvane-sim>
    $<TARGET_FILE:morvane-tool>)
  set_tests_properties(field_changed_answer PROPERTIES LABELS "native;tool;field" TIMEOUT 300)
elseif(TARGET morvane-tool AND KV_NATIVE_BUILD_DIR)
  foreach(name pellin-files-put falora-files quenby-monitor mirlo-info dunmere-info)
    kv_e2e_reserve_com(com)
    add_test(NAME e2e_field_${name} COMMAND ${field_dir}/replay.sh --wine ${KV_WINEPREFIX} ${com}
      ${field_dir}/${name}.trace ${KV_NATIVE_BUILD_DIR}/sim/morvane-sim ${CMAKE_CROSSCOMPILING_EMULATOR}
      $<TARGET_FILE:morvane-tool>)
    set_tests_properties(e2e_field_${name} PROPERTIES LABELS "wine;e2e;tool;field" TIMEOUT 300
      FIXTURES_REQUIRED wineprefix)
  endforeach()
endif()
