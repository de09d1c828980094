# Install rules and the Debian package: `cpack -G DEB` in a build folder
# configured with -DMW_BUILD_TREE_MODULES=OFF (tools/package/build.sh does it).
#
# /usr/lib/merrowindstu   the two programs, every run-time module, package-version
# /usr/bin/merrowindstu   the launcher (tools/package/merrowindstu): copies the
#                         programs into the user's install folder and starts them there
# /etc/merrowindstu/deployment.ini   commented example, a conffile
# /usr/share/...          desktop entry, icons, AppStream metadata, doc

include(GNUInstallDirs)
set(MW_PACKAGE_LIBDIR lib/merrowindstu)
set(MW_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(MW_PACKAGE_BUILD_DIR ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${MW_PACKAGE_BUILD_DIR})
set(MW_PACKAGE_MAINTAINER "merrowindstu developers <merrowindstu@academy.example>"
    CACHE STRING "Maintainer of the Debian package (also in its changelog)")

install(TARGETS merrowindstu update RUNTIME DESTINATION ${MW_PACKAGE_LIBDIR})

include(${CMAKE_CURRENT_LIST_DIR}/modules.cmake)
install(TARGETS ${MW_MODULE_TARGETS} LIBRARY DESTINATION ${MW_PACKAGE_LIBDIR})

# The launcher compares this with the stamp of the user's copy.
file(WRITE ${MW_PACKAGE_BUILD_DIR}/package-version "${PROJECT_VERSION}\n")
install(FILES ${MW_PACKAGE_BUILD_DIR}/package-version DESTINATION ${MW_PACKAGE_LIBDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/package/merrowindstu DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${MW_PACKAGING_DIR}/deployment.ini DESTINATION /etc/merrowindstu)
install(FILES ${MW_PACKAGING_DIR}/merrowindstu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${MW_PACKAGING_DIR}/merrowindstu.metainfo.xml ${MW_PACKAGE_BUILD_DIR}/merrowindstu.metainfo.xml @ONLY)
install(FILES ${MW_PACKAGE_BUILD_DIR}/merrowindstu.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MW_PACKAGING_DIR}/merrowindstu.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${MW_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/merrowindstu)
# The tags lintian gives wrongly for this package, each with its reason.
install(FILES ${MW_PACKAGING_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME merrowindstu)

# The icon's PNG sizes and the compressed changelog are made from their
# sources here (rsvg-convert: librsvg2-bin, installed by tools/setup.sh).
find_program(MW_RSVG_CONVERT rsvg-convert)
find_program(MW_GZIP gzip)
configure_file(${MW_PACKAGING_DIR}/changelog ${MW_PACKAGE_BUILD_DIR}/changelog @ONLY)
configure_file(${MW_PACKAGING_DIR}/merrowindstu.1 ${MW_PACKAGE_BUILD_DIR}/merrowindstu.1 @ONLY)
set(MW_PACKAGE_OUTPUTS ${MW_PACKAGE_BUILD_DIR}/changelog.gz ${MW_PACKAGE_BUILD_DIR}/merrowindstu.1.gz)
add_custom_command(OUTPUT ${MW_PACKAGE_BUILD_DIR}/merrowindstu.1.gz
  COMMAND ${MW_GZIP} -n -9 -c ${MW_PACKAGE_BUILD_DIR}/merrowindstu.1 > ${MW_PACKAGE_BUILD_DIR}/merrowindstu.1.gz
  DEPENDS ${MW_PACKAGE_BUILD_DIR}/merrowindstu.1 VERBATIM)
install(FILES ${MW_PACKAGE_BUILD_DIR}/merrowindstu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_command(OUTPUT ${MW_PACKAGE_BUILD_DIR}/changelog.gz
  COMMAND ${MW_GZIP} -n -9 -c ${MW_PACKAGE_BUILD_DIR}/changelog > ${MW_PACKAGE_BUILD_DIR}/changelog.gz
  DEPENDS ${MW_PACKAGE_BUILD_DIR}/changelog VERBATIM)
install(FILES ${MW_PACKAGE_BUILD_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/merrowindstu)
if(MW_RSVG_CONVERT)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${MW_PACKAGE_BUILD_DIR}/icons/${size}x${size}/merrowindstu.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${MW_PACKAGE_BUILD_DIR}/icons/${size}x${size}
      COMMAND ${MW_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${MW_PACKAGING_DIR}/merrowindstu.svg
      DEPENDS ${MW_PACKAGING_DIR}/merrowindstu.svg VERBATIM)
    list(APPEND MW_PACKAGE_OUTPUTS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): the package gets the SVG icon only")
endif()
add_custom_target(mw_package_files ALL DEPENDS ${MW_PACKAGE_OUTPUTS})

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME merrowindstu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${MW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "homework recorder of the language academy")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The students' program of a chain of language academies: it records spoken
homework, hands it in to the academy's servers, plays it back, downloads
study materials and exchanges messages with the coaches. The launcher
merrowindstu keeps each user's own copy, which updates itself.")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Computed by dpkg-shlibdeps from the programs and modules; the launcher's
# own needs (sh, coreutils, dpkg) are essential packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the windows are drawn for: Korean text, and the lists' narrow face.
# The database client library (libmariadb.so.3) is loaded at the first connect
# rather than linked, so dpkg-shlibdeps does not see it: its package is named.
# Qt's own texts in Korean (message box buttons, file choosers) come from
# Qt's catalogues, read at start. libssl3 (TLS, linked by the TLS module
# only) is named as well.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum, fonts-dejavu-extra, libmariadb3, libssl3, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(WRITE ${MW_PACKAGE_BUILD_DIR}/conffiles "/etc/merrowindstu/deployment.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${MW_PACKAGE_BUILD_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
