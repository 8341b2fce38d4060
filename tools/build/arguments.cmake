# What the project's own CMake functions check after cmake_parse_arguments:
#
#   tarvo_check_arguments(<where> <prefix> [REQUIRED <keyword>...])
#     Stops the configuration, the message starting with <where>, when a
#     keyword named in REQUIRED has no value (<prefix>_<keyword> empty) or
#     when arguments were left unparsed (<prefix>_UNPARSED_ARGUMENTS).
include_guard(GLOBAL)

function(tarvo_check_arguments where prefix)
  cmake_parse_arguments(_tarvo_check "" "" "REQUIRED" ${ARGN})
  foreach(keyword ${_tarvo_check_REQUIRED})
    if(NOT ${prefix}_${keyword})
      message(FATAL_ERROR "${where}: ${keyword} is required")
    endif()
  endforeach()
  if(${prefix}_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unexpected arguments ${${prefix}_UNPARSED_ARGUMENTS}")
  endif()
endfunction()
