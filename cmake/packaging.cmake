# What `cmake --install` puts in place and what CPack packs, kept in one file.
# Linux: dovurur-cli, its man page and bash completion, as a .deb too.
# Windows gets its zip from scripts/release.sh instead.
if(WIN32 OR NOT TARGET dovurur-cli)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS dovurur-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cli/dovurur-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cli/dovurur-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME dovurur-cli)
# Debian keeps each package's licence at this place and under this name.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dovurur-cli
        RENAME copyright)

set(DOVURUR_MAINTAINER "The Dovurur developers <dovurur@example.com>"
    CACHE STRING "The Maintainer field of the .deb")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovurur-cli)
set(CPACK_PACKAGE_VENDOR "The Dovurur developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert .ffl packages into folders of named files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Dovurur reads a .ffl package, a text file that carries files as Base64\n"
    "records with a name list list.xml among them, and writes the files into a\n"
    "folder, those that the name list names given their display names with\n"
    ".gif appended. dovurur-cli is its command-line program; it can also list\n"
    "what a package holds without converting it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOVURUR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program really links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
