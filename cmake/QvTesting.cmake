# One helper registers every test executable: GoogleTest cases are discovered one by one, and
# every test runs with Qt's offscreen platform so widgets work without a display.
find_package(GTest REQUIRED)
include(GoogleTest)

# qv_add_test(name SOURCES ... [LIBS ...] [FIXTURES ...] [TIMEOUT seconds])
# FIXTURES names the test-support libraries of tests/fixtures the program needs, by layer:
# Widgets, Server, Suite, Tools, Module. Without it the folder's QV_TEST_FIXTURES holds; the
# ground fixture (temporary folders, the environment) comes with every program, so a test of a
# lower layer builds nothing of the layers above it.
set(QV_TEST_FIXTURE_NAMES Ground Widgets Server Suite Tools Module)

function(qv_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;FIXTURES" ${ARGN})
    if(NOT DEFINED ARG_FIXTURES)
        set(ARG_FIXTURES ${QV_TEST_FIXTURES})
    endif()
    set(fixtures Qv::TestGround)
    foreach(fixture IN LISTS ARG_FIXTURES)
        if(NOT fixture IN_LIST QV_TEST_FIXTURE_NAMES)
            message(FATAL_ERROR "qv_add_test(${name}): no test fixture called '${fixture}' "
                                "(there are: ${QV_TEST_FIXTURE_NAMES})")
        endif()
        list(APPEND fixtures Qv::Test${fixture})
    endforeach()
    add_executable(${name} ${ARG_SOURCES})
    # The environment is set by the program itself (tests/fixtures/ground/QvTestEnvironment.cpp),
    # so a test started by hand behaves as under ctest.
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${fixtures} QvTestEnvironment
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
