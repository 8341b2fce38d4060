# Build-time embedding of folders into the executable (tools/embed).
#
#   tarvo_embed_tree(<target> ROOT <dir> HEADER <dir/name.h> NAMESPACE <ns>
#                    FUNCTION <fn> [PATTERNS <glob>...] [NO_RECURSE])
#     Generates HEADER (under the build's generated/ folder, added to the
#     target's include path) declaring
#       std::span<const tarvo::embedded_tree::EmbeddedSkillPackAsset> <ns>::<fn>();
#     with every file below ROOT matching PATTERNS (default "*"), keyed by
#     its path relative to ROOT, sorted by the path's bytes. The target links
#     tarvo_embedded_tree; pass embedded_tree::file_map(<fn>()) to
#     materialize_tree.
#
#   tarvo_embed_assets(<target> ROOT <dir> HEADER <h> NAMESPACE <ns> FUNCTION <fn>)
#     Generates the front end's brotli-compressed asset table
#       const tarvo::shell::policy::AssetTable& <ns>::<fn>();
#     The target links tarvo_shell_policy.

add_executable(tarvo-embed ${CMAKE_CURRENT_LIST_DIR}/tarvo_embed.cpp)
target_link_libraries(tarvo-embed PRIVATE tarvo_shell_policy tarvo_support PkgConfig::BROTLI)

function(_tarvo_embed mode target)
  cmake_parse_arguments(E "NO_RECURSE" "ROOT;HEADER;NAMESPACE;FUNCTION" "PATTERNS" ${ARGN})
  foreach(required ROOT HEADER NAMESPACE FUNCTION)
    if(NOT E_${required})
      message(FATAL_ERROR "tarvo_embed_${mode}(${target}): ${required} is required")
    endif()
  endforeach()
  get_filename_component(root "${E_ROOT}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "tarvo_embed_${mode}(${target}): ${root} is not a folder")
  endif()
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

  set(gen_root "${CMAKE_BINARY_DIR}/generated")
  set(out_h "${gen_root}/${E_HEADER}")
  string(REGEX REPLACE "\\.h$" ".cpp" out_cpp "${out_h}")
  set(list_file "${out_h}.files")
  string(REPLACE ";" "\n" list_text "${files}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${list_text}\n" @ONLY)

  add_custom_command(
    OUTPUT "${out_cpp}" "${out_h}"
    COMMAND tarvo-embed ${mode} --root "${root}" --list "${list_file}" --out-cpp "${out_cpp}" --out-h "${out_h}"
            --header-name "${E_HEADER}" --namespace "${E_NAMESPACE}" --function "${E_FUNCTION}"
    DEPENDS tarvo-embed "${list_file}" ${files}
    COMMENT "Embedding ${root} (${E_FUNCTION})"
    VERBATIM)
  target_sources(${target} PRIVATE "${out_cpp}" "${out_h}")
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
