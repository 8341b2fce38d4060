# Installs the code-map engine's outside pieces and copies them into the
# engine tree (cmake -P, run by the build):
#   - `npm ci` in resources/vexil-vendor when its node_modules is missing or
#     older than package-lock.json (the lock pins elkjs, the two font
#     packages and the page tests' browser driver);
#   - elk.bundled.js, the four WOFF2 fonts (latin and latin-ext) and their
#     licences into resources/node/vexil-engine/assets/vendor/, under the
#     names the engine's file table gives them, where the engine's build.mjs
#     inlines them into every map. None is committed; nothing else stays.
# Variables: SOURCE (resources/vexil-vendor), ENGINE (the engine folder),
# STAMP (touched when a copied file changed, or when it is missing).

cmake_policy(SET CMP0057 NEW)  # if(IN_LIST) in script mode

foreach(required SOURCE ENGINE STAMP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "vexil_vendor.cmake: ${required} is required")
  endif()
endforeach()

find_program(NPM npm REQUIRED)

set(marker "${SOURCE}/node_modules/.package-lock.json")
if(NOT EXISTS "${marker}" OR "${SOURCE}/package-lock.json" IS_NEWER_THAN "${marker}")
  message(STATUS "Installing the code-map engine's vendor packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${SOURCE}")
  endif()
  file(TOUCH "${marker}")
endif()

set(modules "${SOURCE}/node_modules")
set(vendor "${ENGINE}/assets/vendor")
set(pairs
  "elkjs/lib/elk.bundled.js" "elk.bundled.js"
  "elkjs/LICENSE.md" "elkjs-LICENSE.md"
  "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2" "fonts/inter-latin-wght-normal.woff2"
  "@fontsource-variable/inter/files/inter-latin-ext-wght-normal.woff2" "fonts/inter-latin-ext-wght-normal.woff2"
  "@fontsource-variable/inter/LICENSE" "fonts/inter-LICENSE.txt"
  "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2" "fonts/jetbrains-mono-latin-wght-normal.woff2"
  "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2" "fonts/jetbrains-mono-latin-ext-wght-normal.woff2"
  "@fontsource-variable/jetbrains-mono/LICENSE" "fonts/jetbrains-mono-LICENSE.txt")
list(LENGTH pairs n)
math(EXPR last "${n} - 1")
set(changed FALSE)
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET pairs ${i} from)
  list(GET pairs ${j} to)
  if(NOT EXISTS "${modules}/${from}")
    message(FATAL_ERROR "vendor file missing after npm ci: ${from}")
  endif()
  get_filename_component(dir "${vendor}/${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  # copy_if_different keeps the files' times, so the engine's tests see no change.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${modules}/${from}" "${vendor}/${to}"
                  RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
  if(NOT differs EQUAL 0)
    set(changed TRUE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${modules}/${from}" "${vendor}/${to}")
  endif()
endforeach()
# The folder is this step's alone: a file it no longer writes (one of an
# earlier name) goes, so the embedded tree holds only the named files.
set(named)
foreach(i RANGE 1 ${last} 2)
  list(GET pairs ${i} to)
  list(APPEND named "${to}")
endforeach()
file(GLOB_RECURSE present RELATIVE "${vendor}" "${vendor}/*")
foreach(file ${present})
  if(NOT file IN_LIST named)
    file(REMOVE "${vendor}/${file}")
    set(changed TRUE)
  endif()
endforeach()
if(changed OR NOT EXISTS "${STAMP}")
  file(TOUCH "${STAMP}")
endif()
