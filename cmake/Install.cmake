# Installation and the Debian package: the executable, its manual page and
# the shell completions in the standard places, and the `package` target
# (cpack) for orvanta_<version>_<arch>.deb.
include(GNUInstallDirs)

set(ORVANTA_PACKAGE_MAINTAINER
    "orvanta maintainers <maintainers@users.noreply.c-seed-554e79de.example>"
    CACHE STRING "Maintainer named in the Debian package")

install(TARGETS orvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as Debian asks; man reads them so on
# every system. -n leaves the name and time out, so the file is reproducible.
find_program(GZIP gzip REQUIRED)
set(ORVANTA_MAN_PAGE ${PROJECT_SOURCE_DIR}/man/orvanta.1)
set(ORVANTA_MAN_PAGE_GZ ${CMAKE_BINARY_DIR}/man/orvanta.1.gz)
add_custom_command(
  OUTPUT ${ORVANTA_MAN_PAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${GZIP} ${ORVANTA_MAN_PAGE}
          ${ORVANTA_MAN_PAGE_GZ}
  DEPENDS ${ORVANTA_MAN_PAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(orvanta_man_page ALL DEPENDS ${ORVANTA_MAN_PAGE_GZ})
# Building only the executable still leaves everything to install in place.
add_dependencies(orvanta orvanta_man_page)
install(FILES ${ORVANTA_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(ORVANTA_COMPLETIONS ${PROJECT_SOURCE_DIR}/completions)
install(FILES ${ORVANTA_COMPLETIONS}/orvanta.bash RENAME orvanta
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${ORVANTA_COMPLETIONS}/_orvanta
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${ORVANTA_COMPLETIONS}/orvanta.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The guides, which the manual page points to.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "orvanta")
set(CPACK_PACKAGE_CONTACT "${ORVANTA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "deploy a web project to your own Linux server over SSH")
set(CPACK_PACKAGE_DESCRIPTION
    "orvanta packs a project directory into a compressed archive, copies it
to a Linux server of your own with the system's OpenSSH programs and
runs the server-side tool that deploys it, showing the output as it
comes. It also removes deployments and sets up the server address,
user and SSH key.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANTA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the programs it runs are ours to
# name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openssh-client")
set(CPACK_STRIP_FILES ON)
include(CPack)
