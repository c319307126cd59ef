# The shipped holiday rules travel with the programs and the library that read them: a copy in a
# "holidays" folder next to each of them in the build tree, and share/quorva/holidays when
# installed.
include(GNUInstallDirs)

function(qv_ship_holidays target)
    set(source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../data/holidays")
    file(GLOB files CONFIGURE_DEPENDS "${source}/*.json")
    get_target_property(dir ${target} BINARY_DIR)
    set(stamp "${dir}/holidays/.copied")
    # The folder is copied afresh so that a file removed from the sources does not linger.
    add_custom_command(OUTPUT "${stamp}"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${dir}/holidays"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${source}" "${dir}/holidays"
        COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
        DEPENDS ${files}
        COMMENT "Holiday rules next to ${target}")
    add_custom_target(${target}-holidays DEPENDS "${stamp}")
    add_dependencies(${target} ${target}-holidays)
endfunction()

install(DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/../data/holidays"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/quorva"
        FILES_MATCHING PATTERN "*.json")
