# Runs PROGRAM ARGUMENT and fails unless it ends with STATUS, nothing on
# standard output and one line on standard error.
execute_process(COMMAND "${PROGRAM}" "${ARGUMENT}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "\n" lines "${err}")
list(LENGTH lines count)
if(NOT status EQUAL STATUS OR NOT out STREQUAL "" OR NOT count EQUAL 1)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT}: status ${status} (expected ${STATUS}), output '${out}', error '${err}'")
endif()
