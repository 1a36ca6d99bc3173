# The programs shipped to players (the installer and the console front end built for Windows,
# the console front end built for Linux with QM_STATIC_PROGRAMS) must come out byte for byte the
# same from the same sources and payload, whatever folder the project was cloned into and
# whenever it was built, so that a translator can publish their SHA-256 and a player can check
# it. No build path reaches them (file names that the compiler
# records, __FILE__ among them, are made relative to the source and build folders), the linker
# writes no time stamp, and they carry no symbols or debug information. The Linux program is
# linked statically, with no shared library at all, so that it starts on any distribution
# whatever its C library. The web page's module (web/) is held to the same.
if(WIN32 OR QM_STATIC_PROGRAMS OR EMSCRIPTEN)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()
# Linked statically, the C and C++ runtimes bring much that the program never calls: each
# function and datum in a section of its own lets the linker leave those out (2.3 MB where it
# was 3.5 MB for the sample, its 1.5 MB of payload included).
if(QM_STATIC_PROGRAMS)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()
# The Windows programs gain so from functions alone (the installer about 2.5 KiB less); each
# datum in a section of its own makes them about 10 KiB larger instead.
if(WIN32)
  add_compile_options(-ffunction-sections)
endif()

# The job's hot paths, which the Windows build of the installer's code keeps at the build
# type's optimisation: the LZSS codec and its threads, the scrambler and CRC-32 (all of coding/
# but the files below), the delta applier's loop over its operations (the rest of the applier
# runs once per file), the source checksum, and the streams they read and write through byte by
# byte.
set(QM_HOT_SOURCES
  "^(coding/|patch/patch_decode\\.cpp$|patch/patch_checksum\\.cpp$|stream/stream\\.cpp$|stream/mem_stream\\.cpp$)")
# Of coding/, the encoding with a source's tokens walks them once and copies their bits, and the
# threaded encoder splices and packs its chunks' bits: compiled for size they are about 3 KiB
# less, which keeps the installer within its budget, and take about as long (natively, on the
# sample's op_movie.ani: the index of its tokens an eighth longer, the rest the same).
set(QM_COLD_CODING "^coding/lzss_(reuse|pack|encode_threads)\\.cpp$")

# The code that the installer links, compiled for Windows: the core and the installer's own
# files, which must stay lean.
function(qm_installer_code target)
  if(NOT WIN32)
    return()
  endif()
  # The project throws nothing, yet 32-bit MinGW gives every function a table for exceptions to
  # unwind through it, about 10 KiB of the installer; without them the code is the same, and
  # Win32's own exception handling on x86 needs no tables. (The tests keep exceptions:
  # std::filesystem reports through them.)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables)
  # The rest of the code runs a few times per member or per run (the passes' bookkeeping, the
  # archive's tables, files, threads, the dialog, opening memory streams and reaching their
  # buffers, the log's lines): compiled for size, it is about 5 KiB less.
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${path})
    if(path MATCHES "\\.cpp$" AND (NOT path MATCHES "${QM_HOT_SOURCES}" OR path MATCHES
                                      "${QM_COLD_CODING}"))
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -Os)
    endif()
  endforeach()
endfunction()

# Marks target as a shipped program.
function(qm_shipped_program target)
  if(WIN32)
    target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp -Wl,--gc-sections)
  elseif(QM_STATIC_PROGRAMS)
    target_link_options(${target} PRIVATE -static -s -Wl,--gc-sections)
  endif()
endfunction()
