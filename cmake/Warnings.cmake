# Our own code builds warning-free on both compilers; third-party sources do not get these flags.
function(mv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror)
endfunction()
