# TDrawCalendar (Drawcale), TQvCmbCodigo (Qvcmcod), TQVDBQbe (Qdbqbe).
# list(APPEND OPR_CONTROL_SOURCES ...) and list(APPEND OPR_CONTROL_LIBS ...)
