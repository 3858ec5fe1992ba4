# One static library per src/ folder, one test program per tests/ folder.
# Sources are globbed so that adding a file never means editing a list.
#
# Each target is compiled in batches of sources (unity build): the JSON,
# GoogleTest and standard templates that every file instantiates are then
# compiled once per batch instead of once per file, which is most of the
# build's time. Names in a source's anonymous namespace share the batch with
# those of the folder's other sources, so they must be distinct within a folder.
#
# The optimised build (release preset) takes batches of 16: it optimises the
# shared templates again in every batch, a fifth of its time at 8. The
# sanitizer build's time goes into each source's own code instead, and it
# keeps the smaller batches that spread its heaviest folders over the cores.
option(BM_UNITY "Compile each library and test program in batches of sources" ON)
set(BM_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")

set(BM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
# Off by default: a newer compiler than CI's may warn of things this one does
# not, and a developer's build should not stop on them. CI turns it on.
option(BM_WARNINGS_AS_ERRORS "Fail the build on any compiler warning in our own code" OFF)
if(BM_WARNINGS_AS_ERRORS)
  list(APPEND BM_WARNINGS -Werror)
endif()

# bm_batched(<target>): compile the target as a unity build when BM_UNITY is on.
function(bm_batched target)
  if(BM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BM_UNITY_BATCH})
    # A class in one source with a member of that source's anonymous-namespace
    # type is only suspect in a header; in a batch every source is included.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# bm_layers(<variable>): the src/ folders of src/layers.txt, bottom to top.
function(bm_layers variable)
  set(file ${PROJECT_SOURCE_DIR}/src/layers.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^[a-z_]+$")
  set(${variable} ${lines} PARENT_SCOPE)
endfunction()

# bm_library(<subsystem> [DEPS <targets>...])
function(bm_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  if(NOT sources MATCHES "\\.cpp(;|$)")
    # Declarations only: nothing to compile, but the same include and link rules.
    add_library(bm_${name} INTERFACE)
    target_include_directories(bm_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(bm_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(bm_${name} STATIC ${sources})
  target_include_directories(bm_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(bm_${name} PRIVATE ${BM_WARNINGS})
  target_link_libraries(bm_${name} PUBLIC ${ARG_DEPS})
  bm_use_precompiled(bm_${name} LIBRARY)
  bm_batched(bm_${name})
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
  bm_batched(${name}_tests)
  if(BM_SANITIZE)
    # ctest starts every suite as a process of its own: a position-dependent
    # program needs no start-up relocations, which under the sanitizers'
    # instrumentation are most of a short suite's time.
    target_link_options(${name}_tests PRIVATE -no-pie)
  endif()
  bm_add_test_suites(${name}_tests)
endfunction()

# bm_add_test_suites(<program>): one CTest entry per GoogleTest suite of the
# program, listed after each link. A case per process would start the program,
# with its sanitizer run-time, over a thousand times; a suite per process
# starts it a few hundred times and still lets CTest spread suites over cores.
# The long suites of tests/per_case_suites.txt get an entry per case instead,
# so that no single entry sets the pace of the run.
function(bm_add_test_suites program)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake)
  set(per_case ${PROJECT_SOURCE_DIR}/tests/per_case_suites.txt)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DOUTPUT=${suites}
            -DWORKING_DIRECTORY=${PROJECT_SOURCE_DIR} -DFIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures
            -DPER_CASE=${per_case}
            -P ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
  file(WRITE ${include}
       "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\n"
       "else()\n  add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
