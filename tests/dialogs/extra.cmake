# The dialogs' layout under each font set the build can meet. Where a face a
# dialog asks for is missing, Wine takes another from a list of its own:
# DejaVu Sans when only the fonts the build installs are there, Liberation
# Sans when fonts-liberation is installed too (a recommended package of
# Debian's wine), and Windows' own MS Sans Serif when Wine's copy of it
# (fonts-wine) lies in the prefix's Fonts folder. Each set has a fontconfig
# configuration and a Wine prefix of its own, whatever else is installed.
set(KV_DEJAVU_FONT_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "DejaVu fonts (Debian packages fonts-dejavu-core, -extra)")
set(KV_LIBERATION_FONT_DIR /usr/share/fonts/truetype/liberation CACHE PATH "Liberation fonts (Debian package fonts-liberation)")
set(KV_WINE_FONT_DIR /usr/share/wine/fonts CACHE PATH "Wine's own fonts (Debian package fonts-wine)")

# kv_font_set(<name> <font folders>...): writes the set's fontconfig file.
function(kv_font_set name)
  set(KV_FONT_DIRS "")
  foreach(dir IN LISTS ARGN)
    string(APPEND KV_FONT_DIRS "  <dir>${dir}</dir>\n")
  endforeach()
  set(KV_FONT_CACHE ${CMAKE_CURRENT_BINARY_DIR}/fonts-${name}/cache)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dialogs/fonts.conf.in
    ${CMAKE_CURRENT_BINARY_DIR}/fonts-${name}/fonts.conf @ONLY)
endfunction()

# kv_layout_with_fonts(<name> <fontconfig set> <folder the set needs> [wrapper options...]):
# the layout cases once more, in a prefix of their own. A missing folder
# fails the test (checked when it runs: the package may come later).
function(kv_layout_with_fonts name fontset needed)
  set(test kvtest_dialogs_${name})
  add_test(NAME ${test} COMMAND sh -c
    "[ -d \"$1\" ] || { echo \"$1 is missing: install the Debian package that holds it (./run does)\" >&2; exit 1; }; shift; exec \"$@\""
    kv-fonts ${needed}
    ${CMAKE_SOURCE_DIR}/cmake/wine-xvfb-run.sh --prefix ${KV_WINEPREFIX}-dialogs-${name} ${ARGN}
    -- ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh $<TARGET_FILE:kvtest_dialogs> --gtest_filter=EveryLanguage/Layout.*)
  set_tests_properties(${test} PROPERTIES LABELS "wine;dialogs" FIXTURES_REQUIRED wineprefix
    ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_CURRENT_BINARY_DIR}/fonts-${fontset}/fonts.conf")
  kv_suite_timeout(${test} 300)
  kv_library_test(${test})
endfunction()

# The layouts and the automation load the library's resources.
if(WIN32 AND TEST kvtest_dialogs)
  add_dependencies(kvtest_dialogs ServiceBytes)
  kv_library_test(kvtest_dialogs kvtest_dialogs)
  kv_font_set(dejavu ${KV_DEJAVU_FONT_DIR})
  kv_font_set(liberation ${KV_DEJAVU_FONT_DIR} ${KV_LIBERATION_FONT_DIR})
  # The whole suite with the fonts the build installs.
  set_property(TEST kvtest_dialogs APPEND PROPERTY ENVIRONMENT
    "FONTCONFIG_FILE=${CMAKE_CURRENT_BINARY_DIR}/fonts-dejavu/fonts.conf")
  kv_layout_with_fonts(liberation liberation ${KV_LIBERATION_FONT_DIR})
  kv_layout_with_fonts(winefonts dejavu ${KV_WINE_FONT_DIR} --fonts ${KV_WINE_FONT_DIR})
endif()
