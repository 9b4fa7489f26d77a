# Tests of a cross-build (Windows programs run under Wine on the build
# machine): GoogleTest from source, and one CTest entry per test program, run
# whole through CMAKE_CROSSCOMPILING_EMULATOR. Listing the tests of every
# program through the emulator would start Wine once per test.

include(${CMAKE_CURRENT_LIST_DIR}/googletest-source.cmake)

set(DS_CROSS_TEST_TIMEOUT 600 CACHE STRING "Seconds one cross-built test program may run")

# ds_cross_test(target [ARGS ...]): the program as one test named after it.
function(ds_cross_test name)
  cmake_parse_arguments(arg "" "" "ARGS" ${ARGN})
  # The corpus folder (DS_CORPUS_DIR, set by the caller) as the Windows
  # program sees it: Wine maps drive Z: to /.
  get_filename_component(corpus "${DS_CORPUS_DIR}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  string(REPLACE "/" "\\" corpus "Z:${corpus}")
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${arg_ARGS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "DS_CORPUS_DIR=${corpus}"
    TIMEOUT ${DS_CROSS_TEST_TIMEOUT})
endfunction()
