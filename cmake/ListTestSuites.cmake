# Writes the CTest entries of one test program: one per suite, each running
# the program on that suite's cases. Run after the program is linked:
#   cmake -DPROGRAM=<path> -DOUTPUT=<file> -DWORKING_DIRECTORY=<dir> -DFIXTURES=<dir> -P ListTestSuites.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()

# A suite line starts in the first column and ends its name with a dot; a
# typed or value-parameterised suite may follow the dot with a comment.
string(REGEX MATCHALL "(^|\n)[^ \n][^ \n]*\\." heads "${listing}")
set(entries "")
foreach(head IN LISTS heads)
  string(STRIP "${head}" suite)
  string(REGEX REPLACE "\\.$" "" suite "${suite}")
  string(APPEND entries
    "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " ENVIRONMENT [==[BM_FIXTURES=${FIXTURES}]==])\n")
endforeach()
file(WRITE "${OUTPUT}" "${entries}")
