# The intro's own code must build for any platform layer: it may include
# only its own headers, the platform's, and <cstdint>.
file(GLOB_RECURSE sources
  ${SOURCE}/intro/* ${SOURCE}/assets/* ${SOURCE}/scene/* ${SOURCE}/credits/*)
set(bad "")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(NOT line MATCHES "#[ \t]*include[ \t]+(<cstdint>|\"(platform|intro|assets|scene|credits)/[^\"]+\")")
      list(APPEND bad "${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" bad)
  message(FATAL_ERROR "includes the intro may not use:\n${bad}")
endif()
