# Runs lupdate over the window's sources into a copy of a .ts file; the copy must come out as the
# file is: every text the sources give to translate is in it, and nothing they no longer give.
# Called with LUPDATE, GENERATE (Qt's project generator), PROJECT_IN (the build's lupdate project),
# TS and WORK (a scratch folder).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(ProjectDir "${PROJECT_IN}" DIRECTORY)
get_filename_component(ProjectDir "${ProjectDir}" DIRECTORY)
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DIN_FILE=${PROJECT_IN}" "-DOUT_FILE=${WORK}/project.json" -P "${GENERATE}"
  WORKING_DIRECTORY "${ProjectDir}" RESULT_VARIABLE Failed)
if(Failed)
  message(FATAL_ERROR "Could not make the lupdate project from ${PROJECT_IN}.")
endif()
file(COPY_FILE "${TS}" "${WORK}/copy.ts")
execute_process(
  COMMAND "${LUPDATE}" -project "${WORK}/project.json" -no-obsolete -locations none -ts "${WORK}/copy.ts"
  WORKING_DIRECTORY "${ProjectDir}" OUTPUT_VARIABLE Said ERROR_VARIABLE Warned RESULT_VARIABLE Failed)
if(Failed)
  message(FATAL_ERROR "lupdate failed:\n${Said}${Warned}")
endif()
file(READ "${TS}" Kept)
file(READ "${WORK}/copy.ts" Fresh)
if(NOT Kept STREQUAL Fresh)
  string(REGEX MATCH "Found [^\n]*" Found "${Said}")
  message(FATAL_ERROR "${TS} is behind the sources (lupdate: ${Found}). Run `cmake --build build "
                      "--target update_translations` and translate what it marks unfinished.")
endif()
message(STATUS "${TS} holds every text of the sources.")
