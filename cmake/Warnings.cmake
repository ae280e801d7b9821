# Our own code builds warning-free on both compilers; third-party sources do not get these flags.
function(mv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror)
  # GCC 12 at -O3 reports overlapping copies inside std::string's own concatenation that
  # cannot happen (a known false positive of its restrict analysis); an optimised benchmark
  # build would otherwise stop on the standard library.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
