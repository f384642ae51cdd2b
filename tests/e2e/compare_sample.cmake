# Regenerates the sample save directory into OUTPUT with GENERATOR and checks
# that it holds the same files as BUNDLED, byte for byte.
file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_sample failed: ${status}")
endif()

file(GLOB generated RELATIVE "${OUTPUT}" "${OUTPUT}/*")
file(GLOB bundled RELATIVE "${BUNDLED}" "${BUNDLED}/*")
list(SORT generated)
list(SORT bundled)
if(NOT generated STREQUAL bundled)
  set(only_generated ${generated})
  list(REMOVE_ITEM only_generated ${bundled})
  set(only_bundled ${bundled})
  list(REMOVE_ITEM only_bundled ${generated})
  message(FATAL_ERROR "sample/save and the generator differ in their files:\n"
                      "  only generated: ${only_generated}\n  only in sample/save: ${only_bundled}\n"
                      "Regenerate with: make_sample sample/save")
endif()

foreach(name IN LISTS generated)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}/${name}" "${BUNDLED}/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "sample/save/${name} differs from what make_sample writes; regenerate with: make_sample sample/save")
  endif()
endforeach()
list(LENGTH generated count)
message(STATUS "sample/save: ${count} files, all as generated")
file(REMOVE_RECURSE "${OUTPUT}")
