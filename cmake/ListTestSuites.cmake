# Writes the CTest entries of one test program: one per suite, each running
# the program on that suite's cases, and one per case for the suites named in
# the per-case list (those that would otherwise set the pace of the whole
# run). Run after the program is linked:
#   cmake -DPROGRAM=<path> -DOUTPUT=<file> -DWORKING_DIRECTORY=<dir> -DFIXTURES=<dir>
#         -DPER_CASE=<file> -P ListTestSuites.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()

set(per_case "")
if(PER_CASE AND EXISTS "${PER_CASE}")
  file(STRINGS "${PER_CASE}" per_case REGEX "^[A-Za-z0-9_/]+$")
endif()

set(entries "")
macro(add_entry name filter)
  string(APPEND entries
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " ENVIRONMENT [==[BM_FIXTURES=${FIXTURES}]==])\n")
endmacro()

# A suite line starts in the first column and ends its name with a dot; a
# case line is indented. Either may be followed by a comment (the type or
# parameter of a typed or value-parameterised test).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]*#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST per_case)
      add_entry("${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^ +([^ ]+)$" AND suite IN_LIST per_case)
    add_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${entries}")
