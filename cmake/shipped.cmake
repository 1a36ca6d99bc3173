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

# Marks target as a shipped program.
function(qm_shipped_program target)
  if(WIN32)
    target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp)
  elseif(QM_STATIC_PROGRAMS)
    target_link_options(${target} PRIVATE -static -s -Wl,--gc-sections)
  endif()
endfunction()
