# Installation layout and the Debian package (CPack).
#
#   <prefix>/bin/trelvan, <prefix>/bin/vlx            (install rules beside their targets; trelvan
#                                                      starts vlx from its own folder)
#   share/trelvan/localization/*.po                   (localization/CMakeLists.txt)
#   share/applications/es.velmora.Trelvan.desktop     (the name QApplication::desktopFileName gives)
#   share/icons/hicolor/<size>/apps/es.velmora.Trelvan.{png,svg}
#   share/man/man1/trelvan.1.gz, vlx.1.gz
#   share/trelvan/autostart/es.velmora.Trelvan.desktop  (copied to ~/.config/autostart by the user)
#   share/trelvan/nautilus-scripts/send-to-velmora      (linked into ~/.local/share/nautilus/scripts)
#   share/nemo/actions/velmora-send.nemo_action
#   share/kio/servicemenus/es.velmora.Trelvan.sendto.desktop
#   share/metainfo/es.velmora.Trelvan.metainfo.xml    (AppStream: software centres list it)
#   share/doc/trelvan/copyright, changelog.Debian.gz
#   share/trelvan/printer/cups-pdf-Velmora.conf        (the print queue's settings, copied to
#                                                      /etc/cups/ by the package when cups-pdf is there)
#   libexec/trelvan/velmora-print                     (the queue's post-processing step)
#
# The reference service, the tests and the benchmarks have no install rules and stay out.

set(VELMORA_APP_ID es.velmora.Trelvan)
set(velmora_pkg_dir ${CMAKE_CURRENT_LIST_DIR})
set(velmora_pkg_out ${CMAKE_BINARY_DIR}/packaging)

# ---- Desktop entry and icons ----
install(FILES ${velmora_pkg_dir}/${VELMORA_APP_ID}.desktop DESTINATION share/applications)

install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/trelvan.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${VELMORA_APP_ID}.svg)
file(GLOB velmora_icon_pngs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/icons/trelvan-*.png)
foreach(png ${velmora_icon_pngs})
  get_filename_component(name ${png} NAME)
  if(NOT name MATCHES "^trelvan-([0-9]+)\\.png$")
    message(FATAL_ERROR "Icon ${name} does not say its size (trelvan-<size>.png)")
  endif()
  set(size ${CMAKE_MATCH_1})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME ${VELMORA_APP_ID}.png)
endforeach()

# ---- Manual pages, compressed as Debian installs them ----
find_program(VELMORA_GZIP gzip REQUIRED)
set(velmora_man_pages)
foreach(page trelvan.1 vlx.1)
  set(out ${velmora_pkg_out}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${velmora_pkg_out}/man
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VELMORA_GZIP} ${velmora_pkg_dir}/man/${page} ${out}
    DEPENDS ${velmora_pkg_dir}/man/${page} VERBATIM)
  list(APPEND velmora_man_pages ${out})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${velmora_man_pages})
install(FILES ${velmora_man_pages} DESTINATION share/man/man1)

# ---- Autostart entry: offered, not imposed ----
# Installed as a template instead of into /etc/xdg/autostart, which would start the uploader
# for every account on the machine; a user turns it on by copying it to ~/.config/autostart/.
install(FILES ${velmora_pkg_dir}/autostart/${VELMORA_APP_ID}.desktop DESTINATION share/trelvan/autostart)

# ---- File managers: "Send to Velmora" ----
install(PROGRAMS ${velmora_pkg_dir}/filemanager/send-to-velmora DESTINATION share/trelvan/nautilus-scripts)
install(FILES ${velmora_pkg_dir}/filemanager/velmora-send.nemo_action DESTINATION share/nemo/actions)
install(PROGRAMS ${velmora_pkg_dir}/filemanager/${VELMORA_APP_ID}.sendto.desktop
  DESTINATION share/kio/servicemenus)

# ---- The Velmora printer: a cups-pdf queue of its own (set up by the package's postinst) ----
install(FILES ${velmora_pkg_dir}/printer/cups-pdf-Velmora.conf DESTINATION share/trelvan/printer)
install(PROGRAMS ${velmora_pkg_dir}/printer/velmora-print DESTINATION libexec/trelvan)

# ---- Debian package ----
set(VELMORA_PACKAGE_MAINTAINER "Velmora desktop team <desktop@velmora.es>"
  CACHE STRING "Maintainer field of the Debian package")
set(VELMORA_PACKAGE_RELEASE 1)
set(DEB_VERSION ${VELMORA_VERSION}-${VELMORA_PACKAGE_RELEASE})
# Dates follow SOURCE_DATE_EPOCH when it is set (reproducible builds).
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP RELEASE_DATE "%Y-%m-%d" UTC)

# AppStream metainfo, checked by the package test with appstreamcli validate.
configure_file(${velmora_pkg_dir}/${VELMORA_APP_ID}.metainfo.xml.in
  ${velmora_pkg_out}/${VELMORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${velmora_pkg_out}/${VELMORA_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# Debian's documentation files: the copyright and the changelog (compressed, as Debian ships it).
configure_file(${velmora_pkg_dir}/debian/changelog.in ${velmora_pkg_out}/changelog.Debian @ONLY)
set(velmora_changelog ${velmora_pkg_out}/changelog.Debian.gz)
add_custom_command(OUTPUT ${velmora_changelog}
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VELMORA_GZIP} ${velmora_pkg_out}/changelog.Debian ${velmora_changelog}
  DEPENDS ${velmora_pkg_out}/changelog.Debian VERBATIM)
add_custom_target(packaging_docs ALL DEPENDS ${velmora_changelog})
add_dependencies(packaging_files packaging_docs)
install(FILES ${velmora_pkg_dir}/debian/copyright ${velmora_changelog} DESTINATION share/doc/trelvan)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvan)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${VELMORA_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELMORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora tools: upload files to a Velmora online archive")
# The extended description as dpkg shows it: lines of at most 80 columns, no quotation marks
# (CPack would split the text at them).
# CPack puts the summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY) first.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Trelvan stays in the notification area and uploads files into the user's\n"
  "Velmora archive: files dropped on its window, chosen in its file dialog,\n"
  "named on its command line, sent from the file manager's Send to Velmora\n"
  "action or printed to the Velmora printer. Files wait in a persistent queue\n"
  "and go one at a time into the chosen server folder.\n"
  "\n"
  "The package also holds vlx, the updater that Trelvan starts when a newer\n"
  "build is published; it installs the signed package of the new build.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELMORA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMORA_WEB_BASE_URL})
# Depends: the libraries the programs link, as dpkg-shlibdeps finds them, and Qt's own
# translations: without qtbase_es.qm the standard buttons and dialogs of a Spanish desktop
# ("Sí", "No", "Cancelar", the file dialog) come out in English beside the Spanish windows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# The TLS store that libcurl verifies against; a native Wayland window; the Velmora printer's
# driver; the administrator's password prompt for installing updates. The tray on GNOME Shell.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, qt6-wayland, printer-driver-cups-pdf, pkexec")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
# Maintainer scripts: the print queue; a trigger on the cups-pdf backend sets it up when the
# driver arrives after this package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${velmora_pkg_dir}/debian/postinst ${velmora_pkg_dir}/debian/postrm ${velmora_pkg_dir}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
