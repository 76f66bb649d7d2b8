# Run at build time (cmake -P) after code generation: writes OUTPUT, a header that includes every
# generated operation in OPERATIONS_DIR and defines MOBRIX_PEER_OPERATIONS(X), X(Class) for each,
# so the peer suite runs every operation that schema/operations holds. The header is rewritten only
# when the list changes, so nothing recompiles otherwise.
file(GLOB headers RELATIVE ${OPERATIONS_DIR} ${OPERATIONS_DIR}/*.hpp)
list(SORT headers)
set(content "// Written by tests/peer/list_operations.cmake from the generated operations: do not edit.\n#pragma once\n\n")
set(names "")
foreach(header ${headers})
  string(APPEND content "#include \"mobrix/graphql/operations/${header}\"\n")
  get_filename_component(name ${header} NAME_WE)
  string(APPEND names " \\\n  X(${name})")
endforeach()
string(APPEND content "\n#define MOBRIX_PEER_OPERATIONS(X)${names}\n")

set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
