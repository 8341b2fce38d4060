# Carried JavaScript: one folder per package under resources/node/<package>/,
# with its package.json (private, "type": "module"), its modules, and their
# tests (*.test.mjs) beside them.
#
#   tarvo_carried_package([<target>] PACKAGE <package>
#                         [HEADER <dir/x.h> NAMESPACE <ns> FUNCTION <fn>]
#                         PATTERNS <glob>... | FILES <path>...
#                         [ASSETS <glob>...]
#                         [LABELS <label>...] [TIMEOUT <seconds>])
#
#   The carried files of the package are every file matching PATTERNS (tests,
#   package.json, tsconfig*.json and node_modules/ left out), or the FILES
#   named. The build fails when a named file is missing, when a module does
#   not start with "// @ts-check", when a relative import of a module
#   (static, import("…") or new URL("…", import.meta.url)) does not resolve
#   to a carried file of the same call, or when the static imports among its
#   modules form a circle (tools/carried/check_carried.mjs).
#
#   ASSETS names files carried with the package that are not its modules
#   (scripts a page inlines, fragments another file is assembled from,
#   images): embedded with it and importable by its modules, but neither
#   checked nor type-checked.
#
#   With a <target>, the files are embedded into it with tarvo_embed_tree
#   (keys relative to the package folder; HEADER, NAMESPACE and FUNCTION
#   required). Without one, the package is only checked, by the target
#   carried_<package> that every build makes: the form for a package that no
#   module writes out yet (resources/node/CMakeLists.txt).
#
#   With tests, once per package, ctest gets
#     carried_<package>_<test>  node --test over one *.test.mjs of the package
#                               (<test> its path without ".test.mjs", "/" as
#                               "_"), so the suites run side by side
#     carried_<package>_types   the front end's pinned TypeScript compiler over
#                               every module of the package (allowJs, checkJs;
#                               options in resources/node/tsconfig.json)
#   all labelled "carried", <package> and LABELS, with TIMEOUT (300 seconds
#   unless given).
#
#   tarvo_carried_types(<test> <tsconfig> <modules> <labels> <timeout>)
#
#   The type check of JavaScript kept outside the packages (the fuzz
#   drivers): <tsconfig> is written with the packages' options over the
#   <modules> named (absolute paths), and the ctest entry <test> runs the
#   compiler over it, with <labels> and <timeout>. Nothing without the window's
#   build, which installs the compiler.

find_program(TARVO_NODE node REQUIRED)
set(TARVO_CARRIED_ROOT ${PROJECT_SOURCE_DIR}/resources/node)
set(_tarvo_carried_dir ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/../build/arguments.cmake)

# Files of a package that are its tooling or tests, never carried.
set(_tarvo_carried_excluded "(^|/)node_modules/|\\.test\\.[cm]?js$|^package(-lock)?\\.json$|(^|/)tsconfig[^/]*\\.json$")

function(_tarvo_carried_manifest where root)
  if(NOT EXISTS "${root}/package.json")
    message(FATAL_ERROR "${where}: ${root} has no package.json")
  endif()
  file(READ "${root}/package.json" manifest)
  string(JSON private ERROR_VARIABLE bad GET "${manifest}" private)
  string(JSON type ERROR_VARIABLE bad GET "${manifest}" type)
  if(NOT private STREQUAL "ON" OR NOT type STREQUAL "module")
    message(FATAL_ERROR "${where}: ${root}/package.json must say \"private\": true and \"type\": \"module\"")
  endif()
endfunction()

function(tarvo_carried_package)
  set(target "")
  if(ARGC GREATER 0 AND NOT ARGV0 STREQUAL "PACKAGE")
    set(target ${ARGV0})
    list(POP_FRONT ARGN)
  endif()
  cmake_parse_arguments(C "" "PACKAGE;HEADER;NAMESPACE;FUNCTION;TIMEOUT" "PATTERNS;FILES;ASSETS;LABELS" ${ARGN})
  set(where "tarvo_carried_package(PACKAGE ${C_PACKAGE})")
  if(target)
    set(where "tarvo_carried_package(${target} PACKAGE ${C_PACKAGE})")
  endif()
  set(required PACKAGE)
  if(target)
    list(APPEND required HEADER NAMESPACE FUNCTION)
  elseif(C_HEADER OR C_NAMESPACE OR C_FUNCTION)
    message(FATAL_ERROR "${where}: HEADER, NAMESPACE and FUNCTION embed, which needs a target")
  endif()
  tarvo_check_arguments("${where}" C REQUIRED ${required})
  if((C_PATTERNS AND C_FILES) OR (NOT C_PATTERNS AND NOT C_FILES))
    message(FATAL_ERROR "${where}: give either PATTERNS or FILES")
  endif()
  set(root ${TARVO_CARRIED_ROOT}/${C_PACKAGE})
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "${where}: no package folder ${root}")
  endif()
  _tarvo_carried_manifest("${where}" "${root}")
  _tarvo_carried_files("${where}" "${root}" carried)
  set(assets)
  if(C_ASSETS)
    if(NOT target)
      message(FATAL_ERROR "${where}: ASSETS are embedded, which needs a target")
    endif()
    _tarvo_carried_globs("${root}" "${C_ASSETS}" assets)
    list(REMOVE_ITEM assets ${carried})
  endif()

  set(list_file "${CMAKE_BINARY_DIR}/generated/carried/${C_PACKAGE}.carried")
  set(assets_file "${CMAKE_BINARY_DIR}/generated/carried/${C_PACKAGE}.assets")
  set(stamp "${CMAKE_BINARY_DIR}/generated/carried/${C_PACKAGE}.checked")
  string(REPLACE ";" "\n" list_text "${carried}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${list_text}\n" @ONLY)
  string(REPLACE ";" "\n" list_text "${assets}")
  file(CONFIGURE OUTPUT "${assets_file}" CONTENT "${list_text}\n" @ONLY)
  set(inputs ${carried})
  list(TRANSFORM inputs PREPEND "${root}/")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${TARVO_NODE} --experimental-vm-modules --no-warnings ${_tarvo_carried_dir}/check_carried.mjs
            "${root}" "${list_file}" "${stamp}" "${assets_file}"
    DEPENDS ${_tarvo_carried_dir}/check_carried.mjs "${list_file}" "${assets_file}" ${inputs}
    COMMENT "Checking the carried package ${C_PACKAGE}"
    VERBATIM)
  if(target)
    # FILES are required: a missing one stops the configuration here, and one
    # removed later stops the build.
    tarvo_embed_tree(${target} ROOT "${root}" HEADER "${C_HEADER}" NAMESPACE "${C_NAMESPACE}"
                     FUNCTION "${C_FUNCTION}" FILES ${carried} ${assets})
    target_sources(${target} PRIVATE "${stamp}")
  else()
    add_custom_target(carried_${C_PACKAGE} ALL DEPENDS "${stamp}")
  endif()

  get_property(registered GLOBAL PROPERTY TARVO_CARRIED_PACKAGES)
  if(C_PACKAGE IN_LIST registered)
    message(FATAL_ERROR "${where}: the package has a call already; one call per package")
  endif()
  set_property(GLOBAL APPEND PROPERTY TARVO_CARRIED_PACKAGES ${C_PACKAGE})
  if(TARVO_BUILD_TESTS)
    _tarvo_carried_tests(${C_PACKAGE} "${root}" "${C_LABELS}" "${C_TIMEOUT}" "${carried}")
  endif()
endfunction()

# The carried files of a call (C_PATTERNS or C_FILES) into <out>.
macro(_tarvo_carried_files where root out)
  if(C_FILES)
    foreach(named ${C_FILES})
      if(NOT EXISTS "${root}/${named}")
        message(FATAL_ERROR "${where}: the carried file ${named} does not exist in ${root}")
      endif()
    endforeach()
    set(${out} ${C_FILES})
  else()
    _tarvo_carried_globs("${root}" "${C_PATTERNS}" ${out})
    if(NOT ${out})
      message(FATAL_ERROR "${where}: no file of ${root} matches ${C_PATTERNS}")
    endif()
  endif()
endmacro()

# The files below <root> matching <patterns>, tooling and tests left out.
function(_tarvo_carried_globs root patterns out)
  set(globs)
  foreach(pattern ${patterns})
    list(APPEND globs "${root}/${pattern}")
  endforeach()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" CONFIGURE_DEPENDS ${globs})
  list(FILTER found EXCLUDE REGEX "${_tarvo_carried_excluded}")
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_tarvo_carried_tests package root labels timeout carried)
  file(GLOB_RECURSE tests LIST_DIRECTORIES false RELATIVE "${root}" CONFIGURE_DEPENDS "${root}/*.test.mjs")
  list(FILTER tests EXCLUDE REGEX "(^|/)node_modules/")
  # The type check covers the package's carried modules (not its assets).
  set(modules ${carried})
  list(FILTER modules INCLUDE REGEX "\\.(mjs|js)$")
  list(TRANSFORM modules PREPEND "${root}/")
  set(all_labels carried ${package} ${labels})
  if(NOT timeout)
    set(timeout 300)
  endif()
  foreach(suite ${tests})
    string(REGEX REPLACE "\\.test\\.mjs$" "" name "${suite}")
    string(REPLACE "/" "_" name "${name}")
    add_test(NAME carried_${package}_${name} COMMAND ${TARVO_NODE} --test "${root}/${suite}"
             WORKING_DIRECTORY "${root}")
    set_tests_properties(carried_${package}_${name} PROPERTIES LABELS "${all_labels}" TIMEOUT ${timeout})
  endforeach()
  if(modules)
    tarvo_carried_types(carried_${package}_types "${CMAKE_BINARY_DIR}/carried/${package}/tsconfig.json" "${modules}"
                        "${all_labels}" ${timeout})
  endif()
endfunction()

function(tarvo_carried_types test tsconfig modules labels timeout)
  # The type check uses the front end's TypeScript and Node types, which the
  # window's build installs.
  if(NOT TARVO_BUILD_SHELL)
    return()
  endif()
  list(TRANSFORM modules REPLACE "(.+)" "\"\\1\"")
  list(JOIN modules ",\n    " files)
  file(CONFIGURE OUTPUT "${tsconfig}" @ONLY CONTENT [[
{
  "extends": "@TARVO_CARRIED_ROOT@/tsconfig.json",
  "include": [],
  "files": [
    @files@
  ]
}
]])
  add_test(NAME ${test} COMMAND ${TARVO_NODE} ${PROJECT_SOURCE_DIR}/frontend/node_modules/typescript/bin/tsc -p "${tsconfig}")
  set_tests_properties(${test} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
endfunction()
