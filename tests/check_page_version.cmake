# The page's package.json states the project version of CMakeLists.txt.
# Usage: cmake -DPACKAGE_JSON=<page/package.json> -DVERSION=<project version> -P check_page_version.cmake
file(READ "${PACKAGE_JSON}" package)
string(JSON page_version ERROR_VARIABLE error GET "${package}" version)
if(error)
  message(FATAL_ERROR "${PACKAGE_JSON} has no version: ${error}")
endif()
if(NOT page_version STREQUAL VERSION)
  message(FATAL_ERROR "${PACKAGE_JSON} says version ${page_version}, CMakeLists.txt says ${VERSION}")
endif()
message(STATUS "page version ${page_version} is the project version")
