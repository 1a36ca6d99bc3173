# The programs shipped to players, the installer and the console front end built for Windows,
# must come out byte for byte the same from the same sources and payload, whatever folder the
# project was cloned into and whenever it was built, so that a translator can publish their
# SHA-256 and a player can check it. No build path reaches them (file names that the compiler
# records, __FILE__ among them, are made relative to the source and build folders), the linker
# writes no time stamp, and they carry no symbols or debug information.
if(WIN32)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

# Marks target as a shipped program.
function(qm_shipped_program target)
  if(WIN32)
    target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp)
  endif()
endfunction()
