# The web build: Emscripten's own toolchain file, found next to emcc, plus the
# one thing Debian's package needs: its JavaScript optimizer loads acorn from
# the system's node modules, and finds it only through NODE_PATH.
find_program(DOVURUR_EMCC emcc REQUIRED)
get_filename_component(_dovurur_emcc_real "${DOVURUR_EMCC}" REALPATH)
get_filename_component(_dovurur_emscripten_root "${_dovurur_emcc_real}" DIRECTORY)
if(NOT EXISTS "${_dovurur_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  # Debian's emcc is a wrapper script; the toolchain lives in its share folder.
  set(_dovurur_emscripten_root /usr/share/emscripten)
endif()
include("${_dovurur_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

set(DOVURUR_NODE_PATH "/usr/share/nodejs" CACHE PATH "Folder holding the acorn node module")
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=${DOVURUR_NODE_PATH}")
set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=${DOVURUR_NODE_PATH}")
