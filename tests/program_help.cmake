# A program asked for --help prints its usage on stdout, exits 0 and writes nothing: no file or
# folder named after the option appears in the folder it runs in.
# Run with -DPROGRAM=<program> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PROGRAM} --help WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help: exit ${rc}, expected 0\n${out}${err}")
endif()
if(NOT out MATCHES "^[Uu]sage: ")
  message(FATAL_ERROR "${PROGRAM} --help printed no usage on stdout:\n${out}")
endif()
file(GLOB left ${WORK}/* ${WORK}/.*)
if(left)
  message(FATAL_ERROR "${PROGRAM} --help wrote ${left}")
endif()
