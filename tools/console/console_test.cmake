# Runs qmpatch on a scratch copy of the sample game and checks its exit code, its log and that
# every output equals the translated game's file; then in a folder without the game and in one
# that does not exist. Run with -DPROGRAM, -DSAMPLE_DIR, -DWORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SAMPLE_DIR}/original/ DESTINATION ${WORK_DIR}/game)

execute_process(COMMAND ${PROGRAM} ${WORK_DIR}/game
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE status)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qmpatch exited with ${result}\nlog:\n${log}\nstatus:\n${status}")
endif()
set(expected "Patching external files...\nPatching DAT file...\nExtracting files...\nPatch successful!\n")
if(NOT log STREQUAL expected)
  message(FATAL_ERROR "unexpected log:\n${log}")
endif()
# Standard error is no terminal here: plain status lines, the last one "Done".
if(NOT status MATCHES "Patching tuner.exe...\n" OR NOT status MATCHES "Done\n$")
  message(FATAL_ERROR "unexpected status lines:\n${status}")
endif()
foreach(name tuner_e.exe orvex2e.exe orvex2e.dat Varnisk.ttf)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${WORK_DIR}/game/${name} ${SAMPLE_DIR}/translated/${name} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} differs from the translated game's")
  endif()
endforeach()

# The game under upper-case names, as copied from a CD: found all the same, left as they were,
# and the new files written under their own names; the check finds them too.
set(upper ${WORK_DIR}/upper)
file(MAKE_DIRECTORY ${upper})
foreach(name tuner.exe orvex2.exe orvex2.dat)
  string(TOUPPER ${name} upper_name)
  file(COPY_FILE ${SAMPLE_DIR}/original/${name} ${upper}/${upper_name})
endforeach()
execute_process(COMMAND ${PROGRAM} ${upper} RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qmpatch on upper-case names exited with ${result}\nlog:\n${log}")
endif()
foreach(name tuner_e.exe orvex2e.exe orvex2e.dat Varnisk.ttf)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${upper}/${name} ${SAMPLE_DIR}/translated/${name} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "upper-case names: ${name} differs from the translated game's")
  endif()
endforeach()
foreach(name tuner.exe orvex2.exe orvex2.dat)
  string(TOUPPER ${name} upper_name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${upper}/${upper_name} ${SAMPLE_DIR}/original/${name} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0 OR EXISTS ${upper}/${name})
    message(FATAL_ERROR "upper-case names: ${upper_name} changed, or ${name} appeared")
  endif()
endforeach()
execute_process(COMMAND ${PROGRAM} --check ${upper} RESULT_VARIABLE result OUTPUT_VARIABLE log
  ERROR_VARIABLE status)
if(NOT result EQUAL 0 OR NOT log MATCHES "verdict: the game's files are exactly")
  message(FATAL_ERROR "--check on upper-case names exited with ${result}:\n${log}${status}")
endif()

# A folder without the game: each pass lists its files, then the failure banner, art and all,
# and the count of files affected; exit 1. The log is pinned byte for byte (failure_log.txt).
file(MAKE_DIRECTORY ${WORK_DIR}/empty)
execute_process(COMMAND ${PROGRAM} ${WORK_DIR}/empty
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE status)
file(READ ${CMAKE_CURRENT_LIST_DIR}/failure_log.txt expected)
if(NOT result EQUAL 1 OR NOT log STREQUAL expected)
  message(FATAL_ERROR "qmpatch in a folder without the game exited with ${result}\nlog:\n${log}\nexpected:\n${expected}")
endif()

# A folder that does not exist is a usage error, and the job does not run.
execute_process(COMMAND ${PROGRAM} ${WORK_DIR}/no-such-folder RESULT_VARIABLE result
  OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 2)
  message(FATAL_ERROR "qmpatch on a missing folder exited with ${result}, not 2")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
