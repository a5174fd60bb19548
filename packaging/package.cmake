# The Debian package srvintegradorndd (cpack -G DEB in the build folder, or scripts/package.sh):
#   /usr/bin/srvIntegradorNDD, /usr/bin/oracle-credentials
#   /usr/share/srvintegradorndd/schema/      the back-office database scripts (Firebird)
#   /usr/share/srvintegradorndd/examples/    the example configurations, sample documents and alert rules
#   /usr/share/doc/srvintegradorndd/         README.md, docs/, changelog.gz, copyright
#   /usr/share/man/                          srvIntegradorNDD(8), oracle-credentials(1), made by pandoc
#                                            from docs/man/*.md, the manual's own pages
# The maintainer scripts (packaging/debian) create the account srvintegrador and its data folder
# /var/lib/srvintegradorndd. The stand-in servers of tools/ are for trials and stay out.
include(GNUInstallDirs)

install(TARGETS srvIntegradorNDD oracle-credentials RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/schema/firebird-backoffice.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/srvintegradorndd/schema)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/schema/create-firebird-database.sh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/srvintegradorndd/schema)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/srvintegradorndd/examples)
set(INTEGRADOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/srvintegradorndd)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${INTEGRADOR_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${INTEGRADOR_DOC_DIR}/docs FILES_MATCHING PATTERN "*.md")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${INTEGRADOR_DOC_DIR})

# The changelog names the package's version: a release changes both, or the build stops here.
execute_process(COMMAND dpkg-parsechangelog -l ${CMAKE_SOURCE_DIR}/packaging/debian/changelog -S Version
                OUTPUT_VARIABLE INTEGRADOR_CHANGELOG_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE changelog_status)
execute_process(COMMAND dpkg-parsechangelog -l ${CMAKE_SOURCE_DIR}/packaging/debian/changelog -S Timestamp
                OUTPUT_VARIABLE INTEGRADOR_CHANGELOG_TIMESTAMP OUTPUT_STRIP_TRAILING_WHITESPACE)
if(changelog_status EQUAL 0 AND NOT INTEGRADOR_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog is at ${INTEGRADOR_CHANGELOG_VERSION}, the project at "
                      "${PROJECT_VERSION}: add a changelog entry for the release")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)

# Compressed as Debian wants them: gzip -9n (no name, no time stamp), so a rebuild gives the
# same bytes. The manual pages carry the release's version and the date of its changelog entry.
set(INTEGRADOR_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
add_custom_command(OUTPUT ${INTEGRADOR_PACKAGE_FILES}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${INTEGRADOR_PACKAGE_FILES}
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${INTEGRADOR_PACKAGE_FILES}/
                   COMMAND gzip -9n -f ${INTEGRADOR_PACKAGE_FILES}/changelog
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
set(INTEGRADOR_PACKAGE_OUTPUTS ${INTEGRADOR_PACKAGE_FILES}/changelog.gz)
install(FILES ${INTEGRADOR_PACKAGE_FILES}/changelog.gz DESTINATION ${INTEGRADOR_DOC_DIR})

find_program(INTEGRADOR_PANDOC pandoc)
if(INTEGRADOR_PANDOC AND INTEGRADOR_CHANGELOG_TIMESTAMP)
  # The changelog entry's date, not today's: the same release gives the same pages.
  execute_process(COMMAND date -u -d @${INTEGRADOR_CHANGELOG_TIMESTAMP} +%Y-%m-%d
                  OUTPUT_VARIABLE INTEGRADOR_MAN_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(page srvIntegradorNDD.8 oracle-credentials.1)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.md)
    set(output ${INTEGRADOR_PACKAGE_FILES}/${page}.gz)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${INTEGRADOR_PACKAGE_FILES}
                       COMMAND ${INTEGRADOR_PANDOC} -s -t man -M "footer=srvintegradorndd ${PROJECT_VERSION}"
                               -M "date=${INTEGRADOR_MAN_DATE}" -o ${INTEGRADOR_PACKAGE_FILES}/${page} ${source}
                       COMMAND gzip -9n -f ${INTEGRADOR_PACKAGE_FILES}/${page}
                       DEPENDS ${source} VERBATIM)
    list(APPEND INTEGRADOR_PACKAGE_OUTPUTS ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
else()
  message(WARNING "pandoc not found (scripts/setup.sh installs it): the package will lack its manual pages")
endif()
add_custom_target(package-files ALL DEPENDS ${INTEGRADOR_PACKAGE_OUTPUTS})

set(INTEGRADOR_DEFAULT_MAINTAINER "Tirvel Sistemas <maintainers@users.noreply.c-seed-1fe70222.example>")
set(INTEGRADOR_PACKAGE_MAINTAINER "${INTEGRADOR_DEFAULT_MAINTAINER}" CACHE STRING
    "Maintainer field of the Debian package (\"Name <address>\")")
if(NOT INTEGRADOR_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  # Debian wants "Name <address>"; a build folder may still hold an older value without one.
  message(WARNING "INTEGRADOR_PACKAGE_MAINTAINER \"${INTEGRADOR_PACKAGE_MAINTAINER}\" is not \"Name <address>\": "
                  "using \"${INTEGRADOR_DEFAULT_MAINTAINER}\"")
  set(INTEGRADOR_PACKAGE_MAINTAINER "${INTEGRADOR_DEFAULT_MAINTAINER}" CACHE STRING
      "Maintainer field of the Debian package (\"Name <address>\")" FORCE)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME srvintegradorndd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${INTEGRADOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Integration service for retail back offices (fiscal documents)")
set(CPACK_PACKAGE_DESCRIPTION
    "srvIntegradorNDD downloads fiscal documents (NFC-e, NF-e, DF-e) from the
eForms concentrator and the tax-receipt web service, imports the fiscal XML
files of the integration folders into the back office's Firebird or Oracle
database and archives them. It runs as a confined systemd service
(srvIntegradorNDD /INSTALL) under the account srvintegrador.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # srvintegradorndd_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executables link, as dpkg-shlibdeps finds them (libcurl4,
# libxml2, libodbc2, libnettle8, libsystemd0, ...). To these the list below is added:
# - firebird3.0-server-core holds the embedded engine (plugins/libEngine12.so) that libfbclient
#   loads at run time for [Firebird] Embarcado=1; dpkg-shlibdeps cannot see a loaded plugin.
# - libfbclient2: the Firebird client library, loaded at run time (dpkg-shlibdeps cannot see it).
# - adduser creates the account srvintegrador in postinst.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, firebird3.0-server-core, adduser")
# isql-fb, for schema/create-firebird-database.sh.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
