# kivo_add_plugin(NAME RESOURCES <resource library> SOURCES ...)
# A destination plug-in: an ELF shared object without the "lib" prefix and with
# the ".dpo" suffix, exporting exactly the eight entry points of the host contract.
function(kivo_add_plugin name)
  cmake_parse_arguments(ARG "" "RESOURCES" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/frame/exports.cpp)
  target_link_libraries(${name} PRIVATE kivo_frame ${ARG_RESOURCES} ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".dpo"
    LIBRARY_OUTPUT_DIRECTORY ${KIVO_PLUGIN_DIR})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map
    -Wl,--no-undefined)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frame/exports.map)
endfunction()
