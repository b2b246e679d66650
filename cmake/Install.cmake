# Installation: the executable, its manual page and the shell completions in
# the standard places.
include(GNUInstallDirs)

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
