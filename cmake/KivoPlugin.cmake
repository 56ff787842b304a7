# kivo_add_plugin(NAME RESOURCES <resource library> MODULE <identity source>
#                 SOURCES ... LIBRARIES ...)
# A destination plug-in in two ELF shared objects:
# - NAME.dpo, the front the host loads (no "lib" prefix), exporting exactly the
#   eight entry points of the host contract. It answers names and identity from
#   the resources and links neither the window kit nor the web engine, so a host
#   that only asks pays for neither.
# - NAMEEngine.so beside it, everything else; the front loads it for a run or a
#   sign-in and calls it through three entry points of its own.
# MODULE (the deliverable's identity) goes into both. Both install into the
# plug-in folder (KIVO_INSTALL_PLUGINDIR), beside the components.
function(kivo_add_plugin name)
  cmake_parse_arguments(ARG "" "RESOURCES;MODULE" "SOURCES;LIBRARIES" ${ARGN})
  set(frame ${PROJECT_SOURCE_DIR}/frame)

  add_library(${name} MODULE ${ARG_MODULE}
    ${frame}/exports.cpp ${frame}/engine_proxy.cpp ${frame}/engine_library.cpp
    ${frame}/outcome_observer.cpp)
  target_link_libraries(${name} PRIVATE kivo_frame ${ARG_RESOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".dpo"
    LIBRARY_OUTPUT_DIRECTORY ${KIVO_PLUGIN_DIR})
  # --as-needed: only the libraries the front's own code calls are mapped with it.
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${frame}/exports.map
    -Wl,--no-undefined
    -Wl,--as-needed)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${frame}/exports.map)

  add_library(${name}Engine MODULE ${ARG_MODULE} ${ARG_SOURCES} ${frame}/engine_exports.cpp)
  target_link_libraries(${name}Engine PRIVATE kivo_frame ${ARG_RESOURCES} ${ARG_LIBRARIES})
  set_target_properties(${name}Engine PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${KIVO_PLUGIN_DIR})
  target_link_options(${name}Engine PRIVATE
    -Wl,--version-script=${frame}/engine_exports.map
    -Wl,--no-undefined)
  set_property(TARGET ${name}Engine APPEND PROPERTY LINK_DEPENDS ${frame}/engine_exports.map)
  # Building the plug-in builds both halves.
  add_dependencies(${name} ${name}Engine)
  install(TARGETS ${name} ${name}Engine LIBRARY DESTINATION ${KIVO_INSTALL_PLUGINDIR})
endfunction()
