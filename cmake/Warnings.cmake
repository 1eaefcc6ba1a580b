# Our own targets build warning-free; third-party headers are included as
# system headers by their imported targets, so their warnings do not count.
function(vh_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
