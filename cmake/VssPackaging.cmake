# SPDX-License-Identifier: MIT
# The Debian package, made by CPack from the install rules (scripts/package.sh
# configures the build for it: Release, prefix /usr, /etc).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornelsubserver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ulmora)
set(CPACK_PACKAGE_CONTACT "Ulmora <dev@ulmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sticky-note messaging server for the local network")
# The extended description: one string, its lines apart by newlines.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "VornelSubServer serves Vornel sticky-note clients on the local network.\n"
  "Clients find it through DNS-SD, register or log in, and send, fetch,\n"
  "change and delete notes. Accounts and notes live in one SQLite file.\n"
  "It runs with its window on a desktop, or without one as a systemd\n"
  "service for the whole machine or for one user, and copies its store\n"
  "while it serves.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Nothing the package installs needs its symbols; lintian wants them gone.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE http://www.vornel.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# DNS-SD needs the daemon, the window a font; neither is linked, and the
# program runs without both.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The installation settings are the administrator's: an upgrade keeps the
# edited file.
set(vss_conffiles ${CMAKE_BINARY_DIR}/cpack/conffiles)
file(WRITE ${vss_conffiles} "${CMAKE_INSTALL_FULL_SYSCONFDIR}/vornelsubserver/installation.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${vss_conffiles})
include(CPack)
