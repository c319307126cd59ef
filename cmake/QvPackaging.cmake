# `cpack -G DEB` in the build folder: one package with the programs, the libraries, the
# plug-in, the service and its default configuration. Its dependencies are computed from the
# binaries by dpkg-shlibdeps; what is loaded at run time without a link (the Qt SQL drivers, the
# Qt translations that give the host's and the module's standard buttons their Spanish words)
# and what the maintainer scripts run are named by hand.
set(CPACK_PACKAGE_NAME "quorva-calendarios")
set(CPACK_PACKAGE_VENDOR "Quorva")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Calendarios de Quorva: módulo, anfitrión, servidor de aplicaciones y herramienta qgncalen")
set(CPACK_PACKAGE_CONTACT "Quorva <soporte@quorva.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the private folder, not looked up among Debian's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${PROJECT_BINARY_DIR}/src/toolkit/types;${PROJECT_BINARY_DIR}/src/toolkit/data;${PROJECT_BINARY_DIR}/src/toolkit/widgets;${PROJECT_BINARY_DIR}/src/server;${PROJECT_BINARY_DIR}/src/suite/OQuorvaCliente;${PROJECT_BINARY_DIR}/src/suite/OQuorvaOPR;${PROJECT_BINARY_DIR}/src/suite/OQGnProceOP;${PROJECT_BINARY_DIR}/src/module")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/prerm;${PROJECT_SOURCE_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
