# TDrawCalendar (Drawcale), TQvCmbCodigo (Qvcmcod), TQVDBQbe (Qdbqbe).
list(APPEND OPR_CONTROL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Drawcale.h ${CMAKE_CURRENT_LIST_DIR}/Drawcale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Qvcmcod.h ${CMAKE_CURRENT_LIST_DIR}/Qvcmcod.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Qdbqbe.h ${CMAKE_CURRENT_LIST_DIR}/Qdbqbe.cpp
)
list(APPEND OPR_CONTROL_LIBS Qv::Widgets Qv::Data)
