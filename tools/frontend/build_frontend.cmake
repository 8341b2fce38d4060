# Builds the web front end into DIST (cmake -P, run by the build):
#   - installs the npm packages with `npm ci` when frontend/node_modules is
#     missing or older than package-lock.json;
#   - runs Vite with the product's identity from VERSION_JSON;
#   - touches STAMP so the asset table is regenerated.
# Variables: SOURCE (the frontend folder), DIST, STAMP, VERSION_JSON.

foreach(required SOURCE DIST STAMP VERSION_JSON)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "build_frontend.cmake: ${required} is required")
  endif()
endforeach()

find_program(NPM npm REQUIRED)
find_program(NODE node REQUIRED)

set(marker "${SOURCE}/node_modules/.package-lock.json")
set(install FALSE)
if(NOT EXISTS "${marker}")
  set(install TRUE)
elseif("${SOURCE}/package-lock.json" IS_NEWER_THAN "${marker}")
  set(install TRUE)
endif()
if(install)
  message(STATUS "Installing the front end's npm packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${SOURCE}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${SOURCE}")
  endif()
  # npm leaves the marker's time alone when nothing changed; the next build
  # must not install again.
  file(TOUCH "${marker}")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "TARVO_VERSION_FILE=${VERSION_JSON}"
          "${NODE}" node_modules/typescript/bin/tsc -p tsconfig.json --noEmit
  WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the front end does not type-check")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "TARVO_VERSION_FILE=${VERSION_JSON}"
          "${NODE}" node_modules/vite/bin/vite.js build --logLevel warn --outDir "${DIST}" --emptyOutDir
  WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the front end's build failed")
endif()
file(TOUCH "${STAMP}")
