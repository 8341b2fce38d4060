# One ctest entry per test suite of a GoogleTest program, where
# gtest_discover_tests makes one per case: each entry starts the program
# once, and a sanitized program's start (its runtime, its shadow memory)
# costs about a CPU second before any test runs. Cases keep their own
# fixtures and folders; a failing entry names the suite, and its output the
# case.
#
#   tarvo_gtest_suites(test_catalog TIMEOUT 240 LABELS catalog)
#
# TIMEOUT is what one case may take; a suite gets a share more per case.
function(tarvo_gtest_suites target)
  cmake_parse_arguments(S "" "TIMEOUT;LABELS" "" ${ARGN})
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "program=$<TARGET_FILE:${target}>" -D "out=${ctest_file}"
            -D "timeout=${S_TIMEOUT}" -D "labels=${S_LABELS}" -D "workdir=${CMAKE_CURRENT_BINARY_DIR}"
            -P "${PROJECT_SOURCE_DIR}/tools/build/gtest_suites_list.cmake"
    BYPRODUCTS "${ctest_file}"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
