# Build-time embedding of files into the executable (tools/embed).
#
#   tarvo_embed_tree(<target> ROOT <dir> HEADER <dir/name.h> NAMESPACE <ns>
#                    FUNCTION <fn> [PATTERNS <glob>... [NO_RECURSE] | FILES <path>...])
#     Generates HEADER (under the build's generated/ folder, added to the
#     target's include path) declaring
#       std::span<const tarvo::EmbeddedFile> <ns>::<fn>();
#     keyed by each file's path relative to ROOT, sorted by the path's bytes.
#     The files are either every file below ROOT matching PATTERNS (default
#     "*"), or the FILES named relative to ROOT, every one of which must
#     exist (a missing one fails the configuration, or the build when it goes
#     away later). The target links tarvo_embedded_tree;
#     pass embedded_tree::file_map(<fn>()) to materialize_tree.
#
#   tarvo_embed_assets(<target> ROOT <dir> HEADER <h> NAMESPACE <ns> FUNCTION <fn>
#                      [PATTERNS ... | FILES ... | WALK AFTER <stamp>])
#     Generates the front end's brotli-compressed asset table
#       const tarvo::shell::policy::AssetTable& <ns>::<fn>();
#     The target links tarvo_shell_policy.
#
#   WALK AFTER <stamp> (either function): ROOT is a folder that another build
#     step writes (it need not exist when configuring); every file below it
#     when the generator runs is embedded, and the generator reruns whenever
#     <stamp>, an output of that step, changes.

include(${CMAKE_CURRENT_LIST_DIR}/../build/arguments.cmake)

add_executable(tarvo-embed ${CMAKE_CURRENT_LIST_DIR}/tarvo_embed.cpp)
target_link_libraries(tarvo-embed PRIVATE tarvo_shell_policy tarvo_support PkgConfig::BROTLI)
tarvo_precompiled(tarvo-embed)

function(_tarvo_embed mode target)
  cmake_parse_arguments(E "NO_RECURSE;WALK" "ROOT;HEADER;NAMESPACE;FUNCTION;AFTER" "PATTERNS;FILES" ${ARGN})
  set(where "tarvo_embed_${mode}(${target})")
  tarvo_check_arguments("${where}" E REQUIRED ROOT HEADER NAMESPACE FUNCTION)
  if("FILES" IN_LIST E_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${where}: FILES needs at least one path")
  endif()
  if(DEFINED E_FILES AND (E_PATTERNS OR E_NO_RECURSE))
    message(FATAL_ERROR "${where}: FILES cannot be combined with PATTERNS or NO_RECURSE")
  endif()
  if(E_WALK AND (DEFINED E_FILES OR E_PATTERNS OR E_NO_RECURSE OR NOT E_AFTER))
    message(FATAL_ERROR "${where}: WALK takes AFTER <stamp> and no FILES, PATTERNS or NO_RECURSE")
  endif()
  get_filename_component(root "${E_ROOT}" ABSOLUTE)
  if(NOT E_WALK AND NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "${where}: ${root} is not a folder")
  endif()

  set(gen_root "${CMAKE_BINARY_DIR}/generated")
  set(out_h "${gen_root}/${E_HEADER}")
  string(REGEX REPLACE "\\.h$" ".cpp" out_cpp "${out_h}")
  set(list_file "${out_h}.files")
  set(command tarvo-embed ${mode} --root "${root}" --list "${list_file}" --out-cpp "${out_cpp}" --out-h "${out_h}"
              --header-name "${E_HEADER}" --namespace "${E_NAMESPACE}" --function "${E_FUNCTION}")

  if(E_WALK)
    # Whatever the producing step left below ROOT; the depfile names the
    # files read, and the stamp reruns the generator after every build of
    # that step.
    set(files)
    list(APPEND command --walk --depfile "${out_cpp}.d")
    set(depends "${E_AFTER}")
    set(depfile DEPFILE "${out_cpp}.d")
  elseif(DEFINED E_FILES)
    # Named files must all be there: a missing one stops the configuration,
    # and one removed later stops the build.
    set(files)
    foreach(rel IN LISTS E_FILES)
      if(rel STREQUAL "" OR IS_ABSOLUTE "${rel}" OR rel MATCHES "(^|/)\\.\\.?(/|$)" OR rel MATCHES "//|/$|\n")
        message(FATAL_ERROR "${where}: '${rel}' is not a plain path relative to ROOT")
      endif()
      if(NOT EXISTS "${root}/${rel}" OR IS_DIRECTORY "${root}/${rel}")
        message(FATAL_ERROR "${where}: ${rel} is named but ${root}/${rel} is not a file")
      endif()
      list(APPEND files "${root}/${rel}")
    endforeach()
    set(depends ${files})
    set(depfile)
  else()
    if(NOT E_PATTERNS)
      set(E_PATTERNS "*")
    endif()
    set(globs)
    foreach(pattern ${E_PATTERNS})
      list(APPEND globs "${root}/${pattern}")
    endforeach()
    if(E_NO_RECURSE)
      file(GLOB files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${globs})
    else()
      file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${globs})
    endif()
    list(SORT files)
    set(depends ${files})
    set(depfile)
  endif()

  string(REPLACE ";" "\n" list_text "${files}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${list_text}\n" @ONLY)

  add_custom_command(
    OUTPUT "${out_cpp}" "${out_h}"
    COMMAND ${command}
    DEPENDS tarvo-embed "${list_file}" ${depends}
    ${depfile}
    COMMENT "Embedding ${root} (${E_FUNCTION})"
    VERBATIM)
  target_sources(${target} PRIVATE "${out_cpp}" "${out_h}")
  # A table is compiled on its own: its names are the same in every table,
  # and a unit of it with other sources would only grow.
  set_source_files_properties("${out_cpp}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} PUBLIC "${gen_root}")
endfunction()

function(tarvo_embed_tree target)
  _tarvo_embed(tree ${target} ${ARGN})
  target_link_libraries(${target} PUBLIC tarvo_embedded_tree)
endfunction()

function(tarvo_embed_assets target)
  _tarvo_embed(assets ${target} ${ARGN})
  target_link_libraries(${target} PUBLIC tarvo_shell_policy)
endfunction()
