# Every third-party package the build uses, found once. The fuzzing project includes this file
# too, so both builds name the same imported targets.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Sql PrintSupport Test)
find_package(nlohmann_json REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(Sodium REQUIRED IMPORTED_TARGET libsodium)
# The online backup is SQLite's own C interface; Qt's SQLite driver links the same library.
pkg_check_modules(Sqlite3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CppHttplib REQUIRED IMPORTED_TARGET cpp-httplib)
# Calendar files in iCalendar form.
pkg_check_modules(LibIcal REQUIRED IMPORTED_TARGET libical)
# The benchmarks talk to PostgreSQL without Qt, to measure the floor; the server asks libpq which
# of a database's servers its connection reached.
pkg_check_modules(Pq REQUIRED IMPORTED_TARGET libpq)
