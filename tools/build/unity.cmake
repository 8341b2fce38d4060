# Unity builds: the sources of each module and test program are compiled
# eight to a unit, so the headers and the templates they instantiate are
# compiled once per unit instead of once per file.
#
#   tarvo_unity(<target>)       (tarvo_module and tarvo_test call it)
#
# A name that a file keeps to itself (anonymous namespace, static) must then
# not clash with another file's of the same target. Until such a clash is
# renamed away, the file is listed below and compiled on its own.
# TARVO_UNITY=OFF compiles every file on its own.

option(TARVO_UNITY "Compile the sources of each module and test program in units of eight files" ON)

# Paths relative to the source root.
set(TARVO_UNITY_ALONE
  src/app_updater/handoff.cpp
  src/catalog/sessions/sessions.cpp
  src/catalog/spaces/spaces.cpp
  src/mcp/edits.cpp
  src/support/url.cpp
  tests/app_updater/linux_test.cpp
  tests/memory_explorer/files_test.cpp
  tests/vund/invoke_test.cpp)

function(tarvo_unity target)
  if(NOT TARVO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  foreach(file ${TARVO_UNITY_ALONE})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
