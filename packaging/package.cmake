# The Debian package srvintegradorndd (cpack -G DEB in the build folder, or scripts/package.sh):
#   /usr/bin/srvIntegradorNDD, /usr/bin/oracle-credentials
#   /usr/share/srvintegradorndd/schema/      the back-office database scripts (Firebird)
#   /usr/share/srvintegradorndd/examples/    the example configurations and sample documents
#   /usr/share/doc/srvintegradorndd/         README.md
# The maintainer scripts (packaging/debian) create the account srvintegrador and its data folder
# /var/lib/srvintegradorndd. The stand-in servers of tools/ are for trials and stay out.
include(GNUInstallDirs)

install(TARGETS srvIntegradorNDD oracle-credentials RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/schema/firebird-backoffice.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/srvintegradorndd/schema)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/schema/create-firebird-database.sh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/srvintegradorndd/schema)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/srvintegradorndd/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/srvintegradorndd)

set(INTEGRADOR_PACKAGE_MAINTAINER "Tirvel Sistemas" CACHE STRING
    "Maintainer field of the Debian package (\"Name <address>\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME srvintegradorndd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${INTEGRADOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Integration service for retail back offices (fiscal documents)")
set(CPACK_PACKAGE_DESCRIPTION
    "srvIntegradorNDD downloads fiscal documents (NFC-e, NF-e, DF-e) from the eForms
concentrator and the tax-receipt web service, imports the fiscal XML files of the
integration folders into the back office's Firebird or Oracle database and archives
them. It runs as a confined systemd service (srvIntegradorNDD /INSTALL) under the
account srvintegrador.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # srvintegradorndd_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executables link, as dpkg-shlibdeps finds them (libfbclient2, libcurl4,
# libxml2, libodbc2, libnettle8, libsystemd0, ...). To these the list below is added:
# - firebird3.0-server-core holds the embedded engine (plugins/libEngine12.so) that libfbclient
#   loads at run time for [Firebird] Embarcado=1; dpkg-shlibdeps cannot see a loaded plugin.
# - adduser creates the account srvintegrador in postinst.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, adduser")
# isql-fb, for schema/create-firebird-database.sh.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
