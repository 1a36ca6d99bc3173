# The sample game and the payload made from it. The native build generates both (the sample
# game with make_sample_game, then the payload with make_payload); every other build compiles
# the payload source that the native build made, with its own compiler, and reads the same
# sample folder. Defines the library qmpayload and QM_SAMPLE_DIR, the sample folder as the
# build's test programs must name it.
#
# A build over the native one (Windows, the players' Linux build) may take the payload of
# another game instead: QM_TRANSLATION_PAYLOAD names a folder that make_payload wrote
# (scripts/make-installer.sh does so for a translator's game).
# Its programs then carry that payload; the sample game is not needed.
set(QM_TRANSLATION_PAYLOAD "" CACHE PATH "folder written by make_payload for another game (builds over the native one)")

# The payload's bytes enter the build through the assembler (.incbin), which takes no time
# however large they are.
enable_language(ASM)

set(QM_PAYLOAD_NAMES payload.cpp payload_blob.S payload.bin manifest.cpp)
set(QM_SAMPLE_NAMES
  original/tuner.exe original/orvex2.exe original/orvex2.dat
  translated/tuner_e.exe translated/orvex2e.exe translated/orvex2e.dat translated/Varnisk.ttf)

if(QM_NATIVE_DIR STREQUAL "")
  set(QM_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample)
  set(QM_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/payload)
  list(TRANSFORM QM_SAMPLE_NAMES PREPEND ${QM_SAMPLE_DIR}/ OUTPUT_VARIABLE qm_sample_files)
  list(TRANSFORM QM_PAYLOAD_NAMES PREPEND ${QM_PAYLOAD_DIR}/ OUTPUT_VARIABLE qm_payload_files)
  add_custom_command(OUTPUT ${qm_sample_files}
    COMMAND make_sample_game ${QM_SAMPLE_DIR}
    DEPENDS make_sample_game
    COMMENT "Generating the sample game in ${QM_SAMPLE_DIR}"
    VERBATIM)
  add_custom_command(OUTPUT ${qm_payload_files} ${QM_PAYLOAD_DIR}/payload.txt
    COMMAND make_payload ${QM_SAMPLE_DIR}/original ${QM_SAMPLE_DIR}/translated ${QM_PAYLOAD_DIR}
    DEPENDS make_payload ${qm_sample_files}
    COMMENT "Building the payload in ${QM_PAYLOAD_DIR}"
    VERBATIM)
  # For whatever needs the sample folder without the payload.
  add_custom_target(sample_game DEPENDS ${qm_sample_files})
else()
  set(QM_SAMPLE_DIR ${QM_NATIVE_DIR}/sample)
  set(QM_PAYLOAD_DIR ${QM_NATIVE_DIR}/payload)
  list(TRANSFORM QM_SAMPLE_NAMES PREPEND ${QM_SAMPLE_DIR}/ OUTPUT_VARIABLE qm_sample_files)
  if(NOT QM_TRANSLATION_PAYLOAD STREQUAL "")
    set(QM_PAYLOAD_DIR ${QM_TRANSLATION_PAYLOAD})
    set(qm_sample_files "")
  endif()
  list(TRANSFORM QM_PAYLOAD_NAMES PREPEND ${QM_PAYLOAD_DIR}/ OUTPUT_VARIABLE qm_payload_files)
  foreach(file IN LISTS qm_payload_files qm_sample_files)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR
        "${file} is missing. This build takes the sample game and the payload from the native "
        "build in QM_NATIVE_DIR (${QM_NATIVE_DIR}); make them first with\n"
        "  cmake --preset native && cmake --build --preset native")
    endif()
  endforeach()
  # Wine maps the Unix root to drive Z:, so that Windows test programs can open the folder.
  if(WIN32)
    set(QM_SAMPLE_DIR "Z:${QM_SAMPLE_DIR}")
  endif()
endif()

add_library(qmpayload STATIC ${QM_PAYLOAD_DIR}/payload.cpp ${QM_PAYLOAD_DIR}/payload_blob.S)
target_link_libraries(qmpayload PUBLIC qmcore)
# The assembler reads payload.bin, which no dependency scan reports.
set_source_files_properties(${QM_PAYLOAD_DIR}/payload_blob.S PROPERTIES OBJECT_DEPENDS ${QM_PAYLOAD_DIR}/payload.bin)
# The original archive's manifest, for the console front end's check only: the installer does
# not link it, so it is the same program with or without it.
# SHA-256 is the manifest's digest, written by the payload builder and compared by the check.
add_library(qmsha256 STATIC ${CMAKE_SOURCE_DIR}/patch/payload/sha256.cpp)
target_include_directories(qmsha256 PUBLIC ${CMAKE_SOURCE_DIR})
add_library(qmmanifest STATIC ${QM_PAYLOAD_DIR}/manifest.cpp)
target_link_libraries(qmmanifest PUBLIC qmcore qmsha256)

