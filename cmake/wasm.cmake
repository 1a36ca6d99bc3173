# Cross build for WebAssembly with Debian's emscripten: the core and its tests, run under node,
# and the web page's module. Debian's toolchain file does the work; this one only mends what it
# leaves unfit for the node that runs the tests.
# Debian's emcc runs its JavaScript helpers under the installed node, which does not look in
# Debian's own module folder, where acorn lives: the presets set NODE_PATH=/usr/share/nodejs.

# The toolchain's own choice of emulator passes node a threads flag that node 20 refuses; the
# tests need no flag at all.
find_program(QM_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QM_NODE}" CACHE FILEPATH "runs the test programs")

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
