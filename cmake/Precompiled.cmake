# Precompiled headers, built once and reused by every library and test program:
# the JSON, fmt, GoogleTest and standard headers are most of each file's
# compile time. A target reusing them must compile with the same options,
# warnings too: -Wpedantic changes which macros the compiler predefines.
# -pthread, which the pkg-config libraries hand on to most targets, is given
# to all of them for the same reason (it defines _REENTRANT).
add_compile_options(-pthread)

if(NOT BM_PRECOMPILE)
  function(bm_use_precompiled target kind)
  endfunction()
  return()
endif()

set(BM_PCH_STUB ${CMAKE_BINARY_DIR}/precompiled_stub.cpp)
file(WRITE ${BM_PCH_STUB} "")

add_library(bm_precompile STATIC ${BM_PCH_STUB})
target_compile_options(bm_precompile PRIVATE ${BM_WARNINGS})
target_link_libraries(bm_precompile PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
target_precompile_headers(bm_precompile PRIVATE ${PROJECT_SOURCE_DIR}/cmake/Precompiled.hpp)

if(BM_BUILD_TESTS)
  find_package(GTest REQUIRED)
  add_library(bm_precompile_test STATIC ${BM_PCH_STUB})
  target_compile_options(bm_precompile_test PRIVATE ${BM_WARNINGS})
  target_link_libraries(bm_precompile_test PRIVATE nlohmann_json::nlohmann_json fmt::fmt GTest::gtest)
  target_precompile_headers(bm_precompile_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/PrecompiledTest.hpp)
endif()

# bm_use_precompiled(<target> LIBRARY|TEST)
function(bm_use_precompiled target kind)
  if(kind STREQUAL "TEST")
    target_precompile_headers(${target} REUSE_FROM bm_precompile_test)
  else()
    target_precompile_headers(${target} REUSE_FROM bm_precompile)
  endif()
endfunction()
