# The product's identity, from project(VERSION) and the two names below:
# generates <build>/generated/tarvo/version.h (target tarvo_version) and
# <build>/generated/tarvo/version.json (read by the front end's build), and
# checks that frontend/package.json carries the same version.

set(TARVO_PRODUCT_NAME "Tarvo")
set(TARVO_IDENTIFIER "com.darvel.vundstudio")

set(TARVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in "${TARVO_GENERATED_DIR}/tarvo/version.h" @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.json.in "${TARVO_GENERATED_DIR}/tarvo/version.json" @ONLY)
set(TARVO_VERSION_JSON "${TARVO_GENERATED_DIR}/tarvo/version.json")

add_library(tarvo_version INTERFACE)
target_include_directories(tarvo_version INTERFACE "${TARVO_GENERATED_DIR}")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/frontend/package.json")
file(READ "${PROJECT_SOURCE_DIR}/frontend/package.json" _tarvo_package)
string(JSON _tarvo_package_version ERROR_VARIABLE _tarvo_json_error GET "${_tarvo_package}" version)
if(NOT _tarvo_package_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "frontend/package.json has version '${_tarvo_package_version}' but project(VERSION) is "
                      "'${PROJECT_VERSION}': change both together")
endif()
