# One case of tarvo_carried_package (tests/carried/CMakeLists.txt): writes a
# project with one carried package into WORK, configures and builds it, and
# checks that the case's fault stops the right step with a message naming it.
#
#   cmake -DCASE=<case> -DTOOLS=<tools/carried> -DWORK=<dir> -P package_case.cmake

file(REMOVE_RECURSE "${WORK}")
set(pkg "${WORK}/source/node/pkg")
file(WRITE "${pkg}/package.json" [[{ "name": "pkg", "private": true, "type": "module" }]])
file(WRITE "${pkg}/lib/b.mjs" "// @ts-check\nexport const b = 1;\n")
set(import "./lib/b.mjs")
set(files "a.mjs lib/b.mjs")
if(CASE STREQUAL "unresolved_import")
  set(import "./lib/absent.mjs")
elseif(CASE STREQUAL "missing_file")
  set(files "a.mjs lib/b.mjs lib/gone.mjs")
endif()
file(WRITE "${pkg}/a.mjs" "// @ts-check\nimport { b } from \"${import}\";\nexport default b;\n")
file(WRITE "${WORK}/source/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(carried_case NONE)
include(${TOOLS}/carried.cmake)
set(TARVO_CARRIED_ROOT \${PROJECT_SOURCE_DIR}/node)
tarvo_carried_package(PACKAGE pkg FILES ${files})
")

execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK}/source" -B "${WORK}/build" -G "${G}"
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(built 1)
if(configured EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build"
                  RESULT_VARIABLE built OUTPUT_VARIABLE build_out ERROR_VARIABLE build_out)
  string(APPEND out "${build_out}")
endif()

macro(fail text)
  message(FATAL_ERROR "${CASE}: ${text}\n${out}")
endmacro()
if(CASE STREQUAL "sound")
  if(NOT configured EQUAL 0 OR NOT built EQUAL 0)
    fail("a sound package must configure and build")
  endif()
elseif(CASE STREQUAL "missing_file")
  if(configured EQUAL 0 OR NOT out MATCHES "lib/gone\\.mjs does")
    fail("a named file that is missing must stop the configuration, naming the file")
  endif()
elseif(CASE STREQUAL "unresolved_import")
  if(NOT configured EQUAL 0 OR built EQUAL 0 OR NOT out MATCHES "lib/absent\\.mjs")
    fail("an import outside the carried set must stop the build, naming the import")
  endif()
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
