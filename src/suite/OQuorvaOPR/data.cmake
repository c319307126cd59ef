# SClientDataSet, SDCOMConnection and its transports. The "local" transport runs the
# application-server core in process.
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CppHttplib REQUIRED IMPORTED_TARGET cpp-httplib)
list(APPEND OPR_DATA_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SDCOMConnection.h ${CMAKE_CURRENT_LIST_DIR}/SDCOMConnection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/STransport.h
    ${CMAKE_CURRENT_LIST_DIR}/SLocalTransport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SHttpTransport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SWireValues.h ${CMAKE_CURRENT_LIST_DIR}/SWireValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Usclientdataset.h ${CMAKE_CURRENT_LIST_DIR}/Usclientdataset.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SWorkingDays.h ${CMAKE_CURRENT_LIST_DIR}/SWorkingDays.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SHolidays.h ${CMAKE_CURRENT_LIST_DIR}/SHolidays.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SDayFiles.h ${CMAKE_CURRENT_LIST_DIR}/SDayFiles.cpp
)
list(APPEND OPR_DATA_LIBS Qv::Data Quorva::OQGnProceOP Qgn::ServerCore Qv::CalendarFiles nlohmann_json::nlohmann_json
     PkgConfig::CppHttplib)
