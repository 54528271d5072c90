# 32-bit Windows, the build that ships.
set(DOVURUR_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
