# Tests of a cross-build (Windows programs run under Wine on the build
# machine): GoogleTest from source, and one CTest entry per test program, run
# whole through CMAKE_CROSSCOMPILING_EMULATOR. Listing the tests of every
# program through the emulator would start Wine once per test.

include(${CMAKE_CURRENT_LIST_DIR}/googletest-source.cmake)

# The corpus folder as the Windows program sees it: Wine maps drive Z: to /.
get_filename_component(ds_corpus_abs "${DS_CORPUS_DIR}" ABSOLUTE)
string(REPLACE "/" "\\" ds_corpus_windows "Z:${ds_corpus_abs}")
set(DS_CORPUS_DIR_WINDOWS "${ds_corpus_windows}" CACHE INTERNAL "")

set(DS_CROSS_TEST_TIMEOUT 600 CACHE STRING "Seconds one cross-built test program may run")

# ds_cross_test(target [ARGS ...]): the program as one test named after it.
function(ds_cross_test name)
  cmake_parse_arguments(arg "" "" "ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${arg_ARGS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "DS_CORPUS_DIR=${DS_CORPUS_DIR_WINDOWS}"
    TIMEOUT ${DS_CROSS_TEST_TIMEOUT})
endfunction()
