# One static library per src/ folder, one test program per tests/ folder.
# Sources are globbed so that adding a file never means editing a list.

set(BM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)

# bm_library(<subsystem> [DEPS <targets>...])
function(bm_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  add_library(bm_${name} STATIC ${sources})
  target_include_directories(bm_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(bm_${name} PRIVATE ${BM_WARNINGS})
  target_link_libraries(bm_${name} PUBLIC ${ARG_DEPS})
  bm_use_precompiled(bm_${name} LIBRARY)
endfunction()

# bm_test(<subsystem> DEPS <targets>...): every *_test.cpp of the folder in one program.
function(bm_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE ${BM_WARNINGS})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  bm_use_precompiled(${name}_tests TEST)
  if(BM_SANITIZE)
    # ctest starts every case as a process of its own: a position-dependent
    # program needs no start-up relocations, which under the sanitizers'
    # instrumentation are most of a short case's time.
    target_link_options(${name}_tests PRIVATE -no-pie)
  endif()
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "BM_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
    DISCOVERY_TIMEOUT 60)
endfunction()
