# The generated GraphQL surface: tools/codegen turns schema/ (SDL + one document per operation) into
# C++ under <build>/generated/mobrix/graphql/{enums,inputs/<family>,operations}, rerun whenever the
# schema, a document, a template or the generator changes.

set(MOBRIX_CODEGEN_PYTHON /usr/bin/python3 CACHE FILEPATH
    "Interpreter of the GraphQL code generator (the system one, which has graphql-core and Jinja2)")
set(MOBRIX_CODEGEN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/tools/codegen/mobrix_codegen.py)
file(GLOB MOBRIX_CODEGEN_TOOL_FILES CONFIGURE_DEPENDS
     ${MOBRIX_CODEGEN_SCRIPT}
     ${CMAKE_CURRENT_SOURCE_DIR}/tools/codegen/generator/*.py
     ${CMAKE_CURRENT_SOURCE_DIR}/tools/codegen/templates/*.j2)

# mobrix_generate_graphql(<target> <schema dir> <output dir> <out var>): adds the custom command and
# a target <target> that runs it; sets <out var> to the generated .cpp files.
function(mobrix_generate_graphql target schema_dir out_dir out_var)
  file(GLOB_RECURSE schema_files CONFIGURE_DEPENDS ${schema_dir}/*.graphql)
  # Which translation units exist depends on the schema's content, so an edit reconfigures.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema_files} ${MOBRIX_CODEGEN_TOOL_FILES})
  execute_process(
    COMMAND ${MOBRIX_CODEGEN_PYTHON} ${MOBRIX_CODEGEN_SCRIPT} --schema ${schema_dir} --out ${out_dir} --list
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "GraphQL code generation failed for ${schema_dir}:\n${errors}")
  endif()
  string(STRIP "${listed}" listed)
  string(REPLACE "\n" ";" sources "${listed}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(
    OUTPUT ${stamp} ${sources}
    COMMAND ${MOBRIX_CODEGEN_PYTHON} ${MOBRIX_CODEGEN_SCRIPT} --schema ${schema_dir} --out ${out_dir} --stamp ${stamp}
    DEPENDS ${schema_files} ${MOBRIX_CODEGEN_TOOL_FILES}
    COMMENT "Generating GraphQL C++ from ${schema_dir}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp} ${sources})
  # Every function of a generated unit is one call into the runtime (which keeps the build's own
  # level): optimising them harder buys nothing at run time and doubles their compile time. Line
  # tables are all the debug information such glue needs; full -g costs a third more time and
  # memory beyond the per-unit budget at the full surface.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS
                              "$<$<CONFIG:Release,RelWithDebInfo>:-O1>;$<$<CONFIG:RelWithDebInfo>:-g1>")
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# The schema the library is generated from; a measurement build may point it at a synthetic one
# (tools/codegen/synthetic_schema.py).
set(MOBRIX_GRAPHQL_SCHEMA ${CMAKE_CURRENT_SOURCE_DIR}/schema CACHE PATH "Schema directory of the generated GraphQL surface")
mobrix_generate_graphql(mobrix_graphql_codegen ${MOBRIX_GRAPHQL_SCHEMA}
                        ${CMAKE_CURRENT_BINARY_DIR}/generated MOBRIX_GRAPHQL_SOURCES)
target_sources(mobrix PRIVATE ${MOBRIX_GRAPHQL_SOURCES})
add_dependencies(mobrix mobrix_graphql_codegen)

# A small schema of our own for the runtime and generator tests, generated apart from the real one
# (never installed) and linked into the GraphQL test program.
if(MOBRIX_BUILD_TESTS)
  set(MOBRIX_CODEGEN_FIXTURE_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated-fixture)
  mobrix_generate_graphql(mobrix_codegen_fixture_sources ${CMAKE_CURRENT_SOURCE_DIR}/tests/graphql/codegen_fixture
                          ${MOBRIX_CODEGEN_FIXTURE_DIR} MOBRIX_CODEGEN_FIXTURE_SOURCES)
  add_library(mobrix_codegen_fixture STATIC ${MOBRIX_CODEGEN_FIXTURE_SOURCES})
  add_dependencies(mobrix_codegen_fixture mobrix_codegen_fixture_sources)
  target_include_directories(mobrix_codegen_fixture PUBLIC ${MOBRIX_CODEGEN_FIXTURE_DIR})
  target_link_libraries(mobrix_codegen_fixture PUBLIC mobrix)
  target_compile_options(mobrix_codegen_fixture PRIVATE ${MOBRIX_WARNINGS})

  function(mobrix_codegen_attach_tests)
    if(TARGET mobrix_graphql_tests)
      target_link_libraries(mobrix_graphql_tests PRIVATE mobrix_codegen_fixture)
    endif()
    add_test(NAME graphql_codegen_refusals
             COMMAND ${MOBRIX_CODEGEN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/graphql/codegen_refusals_test.py)
  endfunction()
  cmake_language(DEFER CALL mobrix_codegen_attach_tests)
endif()
