# SClientDataSet, SDCOMConnection and its transports.
# list(APPEND OPR_DATA_SOURCES ...) and list(APPEND OPR_DATA_LIBS ...)
