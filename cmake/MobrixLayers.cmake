# The layer check: every #include under mobrix/ must point down the layers (tools/check_layers.py
# holds the table), nothing in mobrix/ includes the sandbox, and the sandbox uses installed headers
# only. It runs before the library compiles, so an include back up fails the build; the suite runs
# it again (layer_check) together with the test of the checker itself.

set(MOBRIX_PYTHON /usr/bin/python3 CACHE FILEPATH "The system Python 3, for the build's own tools")
set(MOBRIX_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_layers.py)

file(GLOB_RECURSE MOBRIX_LAYERED_FILES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/mobrix/*.hpp ${CMAKE_CURRENT_SOURCE_DIR}/mobrix/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/sandbox/*.hpp ${CMAKE_CURRENT_SOURCE_DIR}/sandbox/*.cpp)
set(MOBRIX_LAYER_ROOTS ${CMAKE_CURRENT_SOURCE_DIR})
# The generated GraphQL code belongs to the graphql layer and is checked once it is written.
if(TARGET mobrix_graphql_codegen)
  list(APPEND MOBRIX_LAYER_ROOTS ${CMAKE_CURRENT_BINARY_DIR}/generated)
  list(APPEND MOBRIX_LAYERED_FILES ${MOBRIX_GRAPHQL_SOURCES})
endif()
set(MOBRIX_LAYER_STAMP ${CMAKE_CURRENT_BINARY_DIR}/mobrix_layers.stamp)
add_custom_command(
  OUTPUT ${MOBRIX_LAYER_STAMP}
  COMMAND ${MOBRIX_PYTHON} ${MOBRIX_LAYER_CHECK_SCRIPT} ${MOBRIX_LAYER_ROOTS} --stamp ${MOBRIX_LAYER_STAMP}
  DEPENDS ${MOBRIX_LAYERED_FILES} ${MOBRIX_LAYER_CHECK_SCRIPT}
  COMMENT "Checking that every include under mobrix/ points down the layers"
  VERBATIM)
add_custom_target(mobrix_layer_check DEPENDS ${MOBRIX_LAYER_STAMP})
if(TARGET mobrix_graphql_codegen)
  add_dependencies(mobrix_layer_check mobrix_graphql_codegen)
endif()
add_dependencies(mobrix mobrix_layer_check)
