# Installing and packaging: the three programs, their manual pages, and a Debian package built
# with CPack whose run-time dependencies dpkg-shlibdeps computes from the binaries.
include(GNUInstallDirs)

install(TARGETS zarvine zarvine-view zarvine-demo-bbs RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages carry the project's version: each docs/man/NAME.1.in becomes NAME.1 in the
# build tree (what `man -l` and the lint read) and NAME.1.gz (what is installed, as Debian wants).
set(ZARVINE_MAN_PAGES zarvine zarvine-view zarvine-demo-bbs)
set(zarvine_compressed_pages)
foreach(page IN LISTS ZARVINE_MAN_PAGES)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1
                 @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/man/${page}.1 > ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND zarvine_compressed_pages ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(zarvine_man_pages ALL DEPENDS ${zarvine_compressed_pages})
install(FILES ${zarvine_compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The systemd service and timer for the nightly run, as examples to copy.
install(FILES ${PROJECT_SOURCE_DIR}/docs/systemd/zarvine.service
              ${PROJECT_SOURCE_DIR}/docs/systemd/zarvine.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The package's copyright file (Debian's machine-readable format) and its changelog, compressed
# as Debian wants it (gzip -9n: no name or time stamp in the header, so the bytes do not change
# from one build to the next).
install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/debian/changelog >
          ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/debian/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(zarvine_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarvine maintainers <maintainers@users.noreply.c-seed-7da97d83.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "top-caller bulletins for a Renegade BBS")
# The long description, in lines of at most 79 characters: the package shows each after a blank.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Zarvine reads a Renegade BBS's RENEGADE.DAT and USERS.DAT, ranks the callers\n"
       "in seven top lists (uploads and downloads in kilobytes and files, posts,\n"
       "calls, posts per call) and writes up to five colour bulletins (.ASC files\n"
       "with pipe colour codes) for the BBS to show. It runs unattended from a\n"
       "nightly job or cron, or opens menus to set it up. zarvine-view shows a\n"
       "bulletin on the terminal or draws it as a PNG picture or a web page;\n"
       "zarvine-demo-bbs writes a demo BBS to try it on.")
# Packaged by the project itself, so not a native Debian package: revision 1 of the version, and
# its changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zarvine_VERSION-1_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: from the libraries the binaries link
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
