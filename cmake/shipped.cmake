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

# The code that the installer links, compiled for Windows: the core and the installer's own
# files. The project throws nothing, yet 32-bit MinGW gives every function a table for
# exceptions to unwind through it, about 10 KiB of the installer; without them the code is the
# same, and Win32's own exception handling on x86 needs no tables. (The tests keep exceptions:
# std::filesystem reports through them.)
function(qm_installer_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables)
  endif()
endfunction()

# Marks target as a shipped program.
function(qm_shipped_program target)
  if(WIN32)
    target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp)
  elseif(QM_STATIC_PROGRAMS)
    target_link_options(${target} PRIVATE -static -s -Wl,--gc-sections)
  endif()
endfunction()
