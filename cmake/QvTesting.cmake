# One helper registers every test executable: GoogleTest cases are discovered one by one, and
# every test runs with Qt's offscreen platform so widgets work without a display.
find_package(GTest REQUIRED)
include(GoogleTest)

function(qv_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # The environment is set by the program itself (tests/fixtures/QvTestEnvironment.cpp), so a
    # test started by hand behaves as under ctest.
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qv::TestSupport QvTestEnvironment
        GTest::gtest GTest::gtest_main)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    target_compile_definitions(${name} PRIVATE
        QV_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
