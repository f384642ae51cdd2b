# The Windows host on its own: its file calls, its console host and their
# tests, over the portable sources they need, without the rest of the program.
if(NOT WIN32)
  message(FATAL_ERROR "s2slot: S2SLOT_WINDOWS_PARTS_ONLY is for the Windows cross build "
                      "(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)")
endif()

add_library(s2_platform STATIC src/platform/cp437.cpp src/platform/pc.cpp)
target_include_directories(s2_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

add_subdirectory(src/platform/windows)
if(S2SLOT_TESTS)
  enable_testing()
  include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestFromSource.cmake)
  include(GoogleTest)
  add_subdirectory(tests/windows)
endif()
