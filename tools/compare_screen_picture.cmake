# Draws the main screen again and compares it with the committed picture.
execute_process(COMMAND ${PICTURE} ${PROGRAM} ${SAMPLE} ${OUTPUT} RESULT_VARIABLE drawn)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "screen_picture failed (${drawn})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what the program shows today (${OUTPUT}); "
                      "run tools/screen-picture and commit the picture")
endif()
