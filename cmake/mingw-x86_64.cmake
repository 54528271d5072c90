# 64-bit Windows: the same code, for running the tests under a 64-bit-only Wine.
set(DOVURUR_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
