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
#   share/lintian/overrides/trelvan                   (the lintian tags kept, with their reasons)
#   share/trelvan/printer/cupsd-policy.conf           (the print queue's operation policy, added to
#                                                      /etc/cups/cupsd.conf by the package)
#   libexec/trelvan/velmora-print                     (the queue's post-processing step)
#   /etc/cups/cups-pdf-Velmora.conf                   (the print queue's settings; a configuration
#                                                      file of the package; an installation into
#                                                      another prefix puts it in <prefix>/etc/cups)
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

# Dates follow SOURCE_DATE_EPOCH when it is set (reproducible builds).
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP RELEASE_DATE "%Y-%m-%d" UTC)

# ---- Manual pages: the build's version and date, compressed as Debian installs them ----
find_program(VELMORA_GZIP gzip REQUIRED)
set(velmora_man_pages)
foreach(page trelvan.1 vlx.1)
  configure_file(${velmora_pkg_dir}/man/${page} ${velmora_pkg_out}/man/${page} @ONLY)
  set(out ${velmora_pkg_out}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VELMORA_GZIP} ${velmora_pkg_out}/man/${page} ${out}
    DEPENDS ${velmora_pkg_out}/man/${page} VERBATIM)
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
install(FILES ${velmora_pkg_dir}/printer/cupsd-policy.conf DESTINATION share/trelvan/printer)
install(PROGRAMS ${velmora_pkg_dir}/printer/velmora-print DESTINATION libexec/trelvan)
# The queue's settings belong in /etc/cups (the package's /usr prefix puts them there; the
# package builds with DESTDIR, so they land in its staging tree).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(velmora_cups_dir /etc/cups)
  else()
    set(velmora_cups_dir \"\${CMAKE_INSTALL_PREFIX}/etc/cups\")
  endif()
  file(INSTALL \"${velmora_pkg_dir}/printer/cups-pdf-Velmora.conf\" DESTINATION \"\${velmora_cups_dir}\")
")

# ---- Debian package ----
set(VELMORA_PACKAGE_MAINTAINER "Velmora desktop team <desktop@velmora.es>"
  CACHE STRING "Maintainer field of the Debian package")
set(VELMORA_PACKAGE_RELEASE 1)
set(DEB_VERSION ${VELMORA_VERSION}-${VELMORA_PACKAGE_RELEASE})
# AppStream metainfo, checked by the package test with appstreamcli validate.
configure_file(${velmora_pkg_dir}/${VELMORA_APP_ID}.metainfo.xml.in
  ${velmora_pkg_out}/${VELMORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${velmora_pkg_out}/${VELMORA_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# Debian's documentation files: the copyright and the changelog (compressed, as Debian ships it):
# the entry of this build, then every earlier release of the kept history.
configure_file(${velmora_pkg_dir}/debian/changelog.in ${velmora_pkg_out}/changelog.entry @ONLY)
set(velmora_changelog ${velmora_pkg_out}/changelog.Debian.gz)
add_custom_command(OUTPUT ${velmora_changelog}
  COMMAND ${velmora_pkg_dir}/debian/make-changelog ${velmora_pkg_dir}/debian/changelog.history
    ${velmora_pkg_out}/changelog.entry ${VELMORA_BUILD} ${velmora_pkg_out}/changelog.Debian
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VELMORA_GZIP} ${velmora_pkg_out}/changelog.Debian ${velmora_changelog}
  DEPENDS ${velmora_pkg_out}/changelog.entry ${velmora_pkg_dir}/debian/changelog.history
    ${velmora_pkg_dir}/debian/make-changelog VERBATIM)
add_custom_target(packaging_docs ALL DEPENDS ${velmora_changelog})
add_dependencies(packaging_files packaging_docs)
install(FILES ${velmora_pkg_dir}/debian/copyright ${velmora_changelog} DESTINATION share/doc/trelvan)
# The lintian tags that stay, each with its reason.
install(FILES ${velmora_pkg_dir}/debian/trelvan.lintian-overrides DESTINATION share/lintian/overrides
  RENAME trelvan)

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
# Depends: the libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own translations (without qtbase_es.qm the standard buttons and dialogs of a Spanish
# desktop, "Sí", "No", "Cancelar", the file dialog, come out in English beside the Spanish
# windows; Debian recommends translations rather than depending on them); the TLS store that
# libcurl verifies against; a native Wayland window; the Velmora printer's driver; the
# administrator's password prompt for installing updates. The tray on GNOME Shell.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-translations-l10n, ca-certificates, qt6-wayland, printer-driver-cups-pdf, pkexec")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
# Maintainer scripts: the print queue; a trigger on the cups-pdf backend sets it up when the
# driver arrives after this package. The queue's settings are a configuration file.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${velmora_pkg_dir}/debian/preinst ${velmora_pkg_dir}/debian/postinst
  ${velmora_pkg_dir}/debian/postrm ${velmora_pkg_dir}/debian/triggers
  ${velmora_pkg_dir}/debian/conffiles)
# Installed with DESTDIR into the staging tree, so that /etc/cups lands in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
