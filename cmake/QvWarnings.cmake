# Our sources build with the stricter warnings: a narrowing, a sign change, a shadowed name or a
# C-style cast is fixed where it is written, never left to pile up. The test command and CI turn
# them into errors (QV_WERROR=ON); a user's build with another build type or compiler only warns,
# since a new compiler's new false positive must not stop someone from building a release.
# Included by every project of ours (the main build and the fuzzing project), so sources, tests,
# benchmarks and fuzzers are held to the same rules; third-party headers come in through
# imported targets, which are system includes and so stay out of it.
option(QV_WERROR "Treat compiler warnings as errors (the test command and CI set it)" OFF)
add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
if(QV_WERROR)
    add_compile_options(-Werror)
endif()
