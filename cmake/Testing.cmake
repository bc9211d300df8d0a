# Test registration, included only when HELPERS_TESTS is on.
include(GoogleTest)

# add_unit_test(NAME SOURCES... LIBS ...): a GoogleTest binary whose cases CTest runs one by one.
function(add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 30)
endfunction()

# add_e2e_test(NAME SCRIPT): a bash script that drives the built programs through the shared harness.
# The script finds the programs in $BIN_DIR and the harness in $HARNESS.
function(add_e2e_test name script)
  add_test(NAME ${name} COMMAND bash ${script})
  set_tests_properties(${name} PROPERTIES
    LABELS e2e
    TIMEOUT 300
    ENVIRONMENT "BIN_DIR=${CMAKE_BINARY_DIR}/bin;HARNESS=${PROJECT_SOURCE_DIR}/tests/harness/lib.sh;SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
