# Our sources build with the stricter warnings, as errors: a narrowing, a sign change, a shadowed
# name or a C-style cast is fixed where it is written, never left to pile up. Included by every
# project of ours (the main build and the fuzzing project), so sources, tests, benchmarks and
# fuzzers are held to the same rules; third-party headers come in through imported targets, which
# are system includes and so stay out of it.
add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Werror)
