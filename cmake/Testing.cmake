# Test registration, included only when HELPERS_TESTS is on.
include(GoogleTest)

# The label of the piece a test belongs to: the top folder it is registered from ("click-watch",
# "platform", "common", ...), so that `ctest -L click-watch` runs that program's unit and
# end-to-end tests and nothing else.
function(_test_owner out)
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE relative)
  string(REGEX REPLACE "/.*$" "" owner "${relative}")
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# add_unit_test(NAME SOURCES... LIBS ...): a GoogleTest binary whose cases CTest runs one by one,
# labelled "unit" and with its piece's label.
function(add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  _test_owner(owner)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 30)
  # A list cannot pass through the discovery's properties: the labels are set on the discovered
  # cases by a file that CTest reads after the discovery's own.
  set(labels ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels} "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"unit;${owner}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
endfunction()

# add_e2e_test(NAME SCRIPT): a bash script that drives the built programs through the shared harness,
# labelled "e2e" and with its piece's label.
# The script finds the programs in $BIN_DIR and the harness in $HARNESS.
function(add_e2e_test name script)
  _test_owner(owner)
  add_test(NAME ${name} COMMAND bash ${script})
  set_tests_properties(${name} PROPERTIES
    LABELS "e2e;${owner}"
    TIMEOUT 300
    ENVIRONMENT "BIN_DIR=${CMAKE_BINARY_DIR}/bin;HARNESS=${PROJECT_SOURCE_DIR}/tests/harness/lib.sh;SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
