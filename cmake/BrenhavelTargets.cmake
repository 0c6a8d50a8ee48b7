# One static library per folder under code/, built from every source in it.
# Usage: bh_library(<name> [DEPS <targets...>])
function(bh_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder without sources yet: an interface library keeps its dependants linking.
    add_library(bh_${name} INTERFACE)
    target_include_directories(bh_${name} INTERFACE ${PROJECT_SOURCE_DIR}/code)
    target_link_libraries(bh_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(bh_${name} STATIC ${sources})
  target_include_directories(bh_${name} PUBLIC ${PROJECT_SOURCE_DIR}/code)
  target_link_libraries(bh_${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test program per folder under tests/, discovered by CTest.
# Usage: bh_tests(<name> [DEPS <targets...>])
function(bh_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} bh_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
endfunction()

# The Qt windows of a folder live in its widgets/ subfolder and build as a
# library of their own, so that the folder's core stays free of Qt.
# Usage (in code/<folder>/widgets/CMakeLists.txt): bh_widgets_library(<name> [DEPS <targets...>])
function(bh_widgets_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(bh_${name}_widgets STATIC ${sources})
  set_target_properties(bh_${name}_widgets PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(bh_${name}_widgets PUBLIC ${PROJECT_SOURCE_DIR}/code)
  target_link_libraries(bh_${name}_widgets PUBLIC Qt6::Widgets ${ARG_DEPS})
endfunction()
