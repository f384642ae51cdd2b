# GoogleTest for a cross build, where no package of it fits the target:
# built from Debian's sources in /usr/src/googletest (package googletest,
# which libgtest-dev brings). Its own build makes the targets that
# find_package(GTest) gives: GTest::gtest, GTest::gtest_main, GTest::gmock.
include_guard(GLOBAL)

set(S2SLOT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${S2SLOT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "s2slot: no GoogleTest sources in ${S2SLOT_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${S2SLOT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# GoogleTest is built with its own warning flags, not with the project's.
foreach(target gtest gtest_main gmock gmock_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
endforeach()
