# Precompiled headers: the standard library and nlohmann-json are parsed
# once per build for every module and program, and once more with
# GoogleTest for the test programs, instead of once per source file.
#
#   tarvo_precompiled(<target> [TESTS])
#
# makes <target> reuse one of the two shared precompiled headers (REUSE_FROM),
# which only works when it is compiled with the same options; CMake adds
# -Winvalid-pch, so with TARVO_WERROR a target that cannot use it fails to
# build instead of silently parsing everything again. GCC only: the clang
# builds are the fuzzing builds.
#
# A precompiled header is not reproducible (two compiles of it differ byte
# for byte), and ccache hashes it into every file that uses it: with one, no
# other checkout's build could ever serve this one. So where ccache compiles
# (and CCACHE_DISABLE is not set when configuring), the default is OFF: the
# unity builds keep the header cost down, and a developer's build warms a
# clean clone's. TARVO_PCH=ON or OFF overrides the default.

if(CCACHE_PROGRAM AND "$ENV{CCACHE_DISABLE}" STREQUAL "")
  set(_tarvo_pch_default OFF)
else()
  set(_tarvo_pch_default ON)
endif()
option(TARVO_PCH "Precompiled headers for the standard library, nlohmann-json and GoogleTest" ${_tarvo_pch_default})
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR TARVO_FUZZ)
  set(TARVO_PCH OFF)
endif()

set(TARVO_PCH_HEADERS
  <algorithm> <array> <atomic> <cerrno> <charconv> <chrono> <condition_variable> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <expected> <filesystem> <fstream> <functional> <limits>
  <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view>
  <system_error> <thread> <unordered_map> <unordered_set> <utility> <variant> <vector>
  <nlohmann/json.hpp>)

if(TARVO_PCH)
  set(_pch_source ${CMAKE_BINARY_DIR}/generated/precompiled.cpp)
  file(CONFIGURE OUTPUT ${_pch_source} CONTENT "// The target that owns the shared precompiled headers.\n")
  add_library(tarvo_pch OBJECT ${_pch_source})
  target_precompile_headers(tarvo_pch PRIVATE ${TARVO_PCH_HEADERS})
  if(TARVO_BUILD_TESTS)
    # Linked like every test program, so it sees the same GoogleTest macros.
    find_package(GTest REQUIRED)
    add_library(tarvo_pch_tests OBJECT ${_pch_source})
    target_link_libraries(tarvo_pch_tests PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(tarvo_pch_tests PRIVATE ${TARVO_SANITIZE_TEST_CODE})
    target_precompile_headers(tarvo_pch_tests PRIVATE ${TARVO_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endif()

function(tarvo_precompiled target)
  cmake_parse_arguments(P "TESTS" "" "" ${ARGN})
  if(NOT TARVO_PCH)
    return()
  endif()
  if(P_TESTS)
    target_precompile_headers(${target} REUSE_FROM tarvo_pch_tests)
  else()
    target_precompile_headers(${target} REUSE_FROM tarvo_pch)
  endif()
endfunction()
