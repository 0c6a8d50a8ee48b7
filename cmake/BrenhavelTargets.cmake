# One static library per folder under code/, built from every source in it.
# Usage: bh_library(<name> [DEPS <targets...>])
function(bh_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(bh_${name} STATIC ${sources})
  target_include_directories(bh_${name} PUBLIC ${PROJECT_SOURCE_DIR}/code)
  target_link_libraries(bh_${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test program per folder under tests/, discovered by CTest.
# Usage: bh_tests(<name> [DEPS <targets...>])
function(bh_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} bh_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8;BH_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
