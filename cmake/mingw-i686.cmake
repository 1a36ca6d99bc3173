# Cross build for 32-bit Windows with MinGW-w64 (i686, posix thread model), static runtime.
# Test programs run under Wine through scripts/wine-run.sh, with a Wine prefix in the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix thread model gives std::mutex and std::thread, which GoogleTest needs.
set(QM_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW}-g++-posix)
set(CMAKE_ASM_COMPILER ${QM_MINGW}-gcc-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW}-windres)
set(CMAKE_AR ${QM_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QM_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${QM_MINGW}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside the programs: libgcc, libstdc++ and winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Every test program runs as `wine-run.sh --prefix <build>/wineprefix prog.exe args...`.
# A test driver script runs as `${QM_WINE_RUN} --prefix ${QM_WINE_PREFIX} --script driver.sh`.
get_filename_component(QM_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(QM_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR "${QM_WINE_RUN};--prefix;${QM_WINE_PREFIX}")
