# qmdelta end to end: encode a pair, apply the delta, compare; a wrong source and a bad command
# line must fail with their exit codes. Run with -DQMDELTA=<program> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(RANDOM LENGTH 3000 RANDOM_SEED 7 body)
string(RANDOM LENGTH 200 RANDOM_SEED 8 insert)
file(WRITE ${WORK}/source "${body}${body}")
string(SUBSTRING "${body}" 0 1700 head)
string(SUBSTRING "${body}" 1700 -1 tail)
file(WRITE ${WORK}/target "${head}${insert}${tail}${body}")
file(WRITE ${WORK}/short "${body}")

function(run expected)
  execute_process(COMMAND ${QMDELTA} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected)
    message(FATAL_ERROR "qmdelta ${ARGN}: exit ${rc}, expected ${expected}\n${out}${err}")
  endif()
endfunction()

run(0 encode ${WORK}/source ${WORK}/target ${WORK}/delta)
run(0 apply ${WORK}/source ${WORK}/delta ${WORK}/rebuilt)
file(SHA256 ${WORK}/target want)
file(SHA256 ${WORK}/rebuilt got)
if(NOT want STREQUAL got)
  message(FATAL_ERROR "the rebuilt file differs from the target")
endif()
file(SIZE ${WORK}/delta delta_size)
if(delta_size GREATER 400)
  message(FATAL_ERROR "delta of ${delta_size} bytes for a 200-byte insertion")
endif()
# The delta copies from beyond the end of the shorter source: refused, nothing left behind.
run(1 apply ${WORK}/short ${WORK}/delta ${WORK}/wrong)
if(EXISTS ${WORK}/wrong)
  message(FATAL_ERROR "a refused apply left a target behind")
endif()
run(1 encode ${WORK}/missing ${WORK}/target ${WORK}/delta2)
run(2 encode ${WORK}/source ${WORK}/target)
run(2 frobnicate a b c)
run(0 --help)

# An output that is one of the inputs, by another spelling or through a link of either kind:
# refused as a usage error, every file as it was, the links still links.
file(CREATE_LINK ${WORK}/source ${WORK}/source-symlink SYMBOLIC)
file(CREATE_LINK ${WORK}/delta ${WORK}/delta-hardlink)
file(CREATE_LINK ${WORK}/target ${WORK}/target-symlink SYMBOLIC)
file(CREATE_LINK ${WORK}/source ${WORK}/source-hardlink)
set(inputs source target delta)
foreach(name ${inputs})
  file(SHA256 ${WORK}/${name} before_${name})
endforeach()
set(refusals
  "apply|source|delta|source"
  "apply|source|delta|./source"
  "apply|source|delta|source-symlink"
  "apply|source|delta|source-hardlink"
  "apply|source|delta|delta-hardlink"
  "encode|source|target|source"
  "encode|source|target|target-symlink"
  "encode|source|target|../cli-test/source-hardlink")
foreach(row ${refusals})
  string(REPLACE "|" ";" arguments "${row}")
  list(POP_FRONT arguments command)
  list(TRANSFORM arguments PREPEND ${WORK}/)
  run(2 ${command} ${arguments})
  foreach(name ${inputs})
    file(SHA256 ${WORK}/${name} after)
    if(NOT after STREQUAL before_${name})
      message(FATAL_ERROR "qmdelta ${row} changed ${name}")
    endif()
  endforeach()
endforeach()
foreach(link source-symlink target-symlink)
  if(NOT IS_SYMLINK ${WORK}/${link})
    message(FATAL_ERROR "a refused command removed ${link}")
  endif()
endforeach()

# An output name that is a link to some other file: the link goes, what it pointed to stays.
file(WRITE ${WORK}/elsewhere "not to be written")
file(CREATE_LINK ${WORK}/elsewhere ${WORK}/out-symlink SYMBOLIC)
file(CREATE_LINK ${WORK}/elsewhere ${WORK}/out-hardlink)
run(0 apply ${WORK}/source ${WORK}/delta ${WORK}/out-symlink)
run(0 encode ${WORK}/source ${WORK}/target ${WORK}/out-hardlink)
file(READ ${WORK}/elsewhere elsewhere)
if(NOT elsewhere STREQUAL "not to be written" OR IS_SYMLINK ${WORK}/out-symlink)
  message(FATAL_ERROR "qmdelta wrote through a link at its output name")
endif()
file(SHA256 ${WORK}/out-symlink rebuilt_again)
if(NOT rebuilt_again STREQUAL want)
  message(FATAL_ERROR "the target rebuilt at a link's name differs from the target")
endif()
