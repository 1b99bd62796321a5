# Runs BENCH --help: it must exit 0 at once, print its usage first ("usage: NAME") and nothing on
# stderr, so that nothing else ran.
execute_process(COMMAND ${BENCH} --help OUTPUT_VARIABLE Out ERROR_VARIABLE Err RESULT_VARIABLE Rc TIMEOUT 20)
if(NOT Rc STREQUAL "0" OR NOT Out MATCHES "^usage: ${NAME}[ \n]" OR NOT Err STREQUAL "")
  message(FATAL_ERROR "${NAME} --help: exit ${Rc}\nstdout:\n${Out}\nstderr:\n${Err}")
endif()
message(STATUS "${Out}")
