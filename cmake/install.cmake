# Install rules and the Debian package (`cmake --install`, `cpack -G DEB`).
# The launcher entry, the metainfo and the icon share one name, the app id,
# which is also the window's WM_CLASS: that is how shells match them up.
include(GNUInstallDirs)

set(LUMORA_RELEASE_DATE "2026-12-15" CACHE STRING "date of this version's release (YYYY-MM-DD)")
set(LUMORA_MAINTAINER "Lumora team <desktop@lumora.example>" CACHE STRING "Debian package maintainer")

# Each Debian release gets a package built against its own libraries (its
# ICU, WebKitGTK, GTK): the version says which, as 1.0.3+deb13, so that the
# file names differ and a system upgraded from 12 to 13 takes the newer one.
set(_package_suffix "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release _os_id REGEX "^ID=")
  file(STRINGS /etc/os-release _os_version REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+)\"?$" "\\1" _os_version "${_os_version}")
  if(_os_id STREQUAL "ID=debian" AND _os_version MATCHES "^[0-9]+$")
    set(_package_suffix "+deb${_os_version}")
  endif()
endif()
set(LUMORA_PACKAGE_VERSION "${PROJECT_VERSION}${_package_suffix}" CACHE STRING
    "Debian package version (the program's version and the release it is built for)")

# The Debian changelog's date form, from the one release date.
execute_process(COMMAND date -u -R -d "${LUMORA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE LUMORA_RELEASE_DATE_RFC OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(_dist ${CMAKE_BINARY_DIR}/dist)
configure_file(dist/lumora.desktop.in ${_dist}/${LUMORA_APP_ID}.desktop @ONLY)
configure_file(dist/lumora.metainfo.xml.in ${_dist}/${LUMORA_APP_ID}.metainfo.xml @ONLY)
configure_file(dist/lumora.1.in ${_dist}/lumora.1 @ONLY)
configure_file(dist/copyright.in ${_dist}/copyright @ONLY)
configure_file(dist/changelog.in ${_dist}/changelog @ONLY)

# Debian wants manual pages and changelogs compressed, reproducibly (-n).
find_program(GZIP_TOOL gzip REQUIRED)
add_custom_command(OUTPUT ${_dist}/lumora.1.gz
  COMMAND ${GZIP_TOOL} -9nc ${_dist}/lumora.1 > ${_dist}/lumora.1.gz
  DEPENDS ${_dist}/lumora.1 VERBATIM)
add_custom_command(OUTPUT ${_dist}/changelog.gz
  COMMAND ${GZIP_TOOL} -9nc ${_dist}/changelog > ${_dist}/changelog.gz
  DEPENDS ${_dist}/changelog VERBATIM)
add_custom_target(lumora_dist ALL DEPENDS ${_dist}/lumora.1.gz ${_dist}/changelog.gz)

install(TARGETS lumora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_dist}/${LUMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_dist}/${LUMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_dist}/lumora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_dist}/copyright ${_dist}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The bundle's 32, 128 and 256 px files double as theme sizes.
set(_icons 16 16x16.png 24 24x24.png 32 32x32.png 48 48x48.png 64 64x64.png
           128 128x128.png 256 128x128@2x.png 512 512x512.png)
while(_icons)
  list(POP_FRONT _icons _size _file)
  install(FILES icons/${_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${LUMORA_APP_ID}.png)
endwhile()
install(FILES icons/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${LUMORA_APP_ID}.svg)

# ---- Debian package ---------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VERSION ${LUMORA_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "${LUMORA_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${LUMORA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMORA_SERVICE_ORIGIN}")
# CPack indents the long description and turns its empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop app of the Lumora music service
Lumora: musica com a letra no ritmo.

Shows the Lumora web player in its own window, with the playing track as the
Discord status, a tray icon with play/pause and next, the desktop's media
controls, and the Google login through the system browser.")
# Found by dpkg-shlibdeps: the linked libraries. Named here: what is loaded
# with dlopen (the tray library) or started as a program (xdg-open, xdg-mime,
# update-desktop-database, and xdg-dbus-proxy for the engine's bus filter).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libayatana-appindicator3-1 | libappindicator3-1, xdg-utils, desktop-file-utils, xdg-dbus-proxy")
# The icon cache and the desktop database are refreshed by dpkg triggers of
# the packages that own those tools; no maintainer script is needed.
include(CPack)
