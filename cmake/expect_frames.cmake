# Runs PROGRAM headless until the keystroke at refresh FRAMES and fails
# unless it ends well, its pacing report saying it drew FRAMES frames.
set(report "${WORK_DIR}/smoke-pacing")
file(REMOVE "${report}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env CUBE_DISPLAY=none CUBE_KEY_AT=${FRAMES} CUBE_PACING_REPORT=${report}
                        "${PROGRAM}"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM}: status ${status}: ${err}")
endif()
file(STRINGS "${report}" lines REGEX "^frames ")
if(NOT lines STREQUAL "frames ${FRAMES}")
  message(FATAL_ERROR "${report}: '${lines}' (expected 'frames ${FRAMES}')")
endif()
