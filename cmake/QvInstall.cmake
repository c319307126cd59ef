# What `cmake --install` lays out, relocatable: the programs in bin/, our shared libraries and
# the plug-in in one private folder beside them, found through RUNPATHs relative to each binary
# ($ORIGIN), so the tree works wherever it is moved and never reaches back into the build tree.
#
#   PREFIX/bin/{quorva-host,qgncalen-server,qgncalen}
#   PREFIX/lib/quorva-calendarios/lib*.so, libCGnCalen.so (the module a host loads)
#   PREFIX/share/quorva/holidays/  the shipped holiday rules
#   PREFIX/share/quorva-calendarios/  the default configuration
#   PREFIX/share/doc/quorva-calendarios/  README and docs/
#   PREFIX/lib/systemd/system/qgncalen-server.service
set(QV_INSTALL_BINDIR "bin")
set(QV_INSTALL_LIBDIR "lib/quorva-calendarios")
set(QV_INSTALL_DATADIR "share/quorva-calendarios")
set(QV_INSTALL_DOCDIR "share/doc/quorva-calendarios")

set(QV_INSTALLED_PROGRAMS quorva-host qgncalen-server qgncalen)
set(QV_INSTALLED_LIBRARIES
    QvTypes QvData QvWidgets QvCalendar QvCalendarFiles
    QgnServerCommon QgnServerStorage QgnServerAccess QgnServerResources QgnServerCore QgnServerHttp
    OQuorvaCliente OQuorvaOPR OQGnProceOP OQGnProceOPForma
    CGnCalen)

# The host links none of our libraries (it meets the module through its exports only), so it
# needs no RUNPATH: the module's own finds the libraries the module links.
file(RELATIVE_PATH _qv_bin_to_lib "/${QV_INSTALL_BINDIR}" "/${QV_INSTALL_LIBDIR}")
foreach(program IN ITEMS qgncalen-server qgncalen)
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${_qv_bin_to_lib}")
endforeach()
foreach(library IN LISTS QV_INSTALLED_LIBRARIES)
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()

install(TARGETS ${QV_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${QV_INSTALL_BINDIR})
install(TARGETS ${QV_INSTALLED_LIBRARIES}
    LIBRARY DESTINATION ${QV_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${QV_INSTALL_BINDIR})

install(FILES README.md packaging/copyright DESTINATION ${QV_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${QV_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
# The holiday rules go to share/quorva/holidays (cmake/QvHolidayData.cmake), where the programs
# look for them relative to themselves.
install(FILES packaging/calendarios.json DESTINATION ${QV_INSTALL_DATADIR})
install(FILES packaging/qgncalen-server.service DESTINATION lib/systemd/system)
