# What `cmake --install` puts in place and what CPack packs, kept in one file.
# Linux: dovurur-cli, its man page and bash completion, as a .deb too.
# Windows gets its zip from scripts/release.sh instead.
if(WIN32 OR NOT TARGET dovurur-cli)
  return()
endif()

include(GNUInstallDirs)

set(DOVURUR_MAINTAINER "The Dovurur developers <dovurur@example.com>"
    CACHE STRING "The Maintainer field of the .deb")

install(TARGETS dovurur-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's name and version (.comment) tell a user nothing; the
# shipped program goes without them.
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dovurur-cli\"
                COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(FILES ${PROJECT_BINARY_DIR}/cli/dovurur-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cli/dovurur-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME dovurur-cli)
# Debian keeps each package's licence at this place and under this name.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dovurur-cli
        RENAME copyright)
# And its changelog beside it, compressed as the man page is; a package that
# is its own upstream (no Debian revision) names it changelog.gz.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in
               ${PROJECT_BINARY_DIR}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(dovurur-cli-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dovurur-cli)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovurur-cli)
set(CPACK_PACKAGE_VENDOR "The Dovurur developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert .ffl packages into folders of named files")
# Lines of the long description must not start with "." (a control line to
# dpkg), so the text keeps ".gif" and ".ffl" away from line starts.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Dovurur reads a .ffl package, a text file that carries files as Base64\n"
    "records with a name list list.xml among them, and writes the files into a\n"
    "folder, giving those that the name list names their display names with\n"
    "the extension .gif appended. dovurur-cli is its command-line program; it\n"
    "can also list what a package holds without converting it.")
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
