# The intro's own code must build for any platform layer: it may include
# only its own headers, the door's (platform/platform.h and
# platform/far_buffer.h) and <cstdint>.  platform/shared/, which every
# layer builds, may include only <cstdint> and its own headers.
#   cmake -DSOURCE=DIR -P freestanding.cmake
# With -DEXPECT_REJECTED=FILE,FILE... (paths under DIR) the check itself is
# checked: it passes only when it rejects exactly those files.
get_filename_component(SOURCE ${SOURCE} ABSOLUTE)
file(GLOB_RECURSE sources
  ${SOURCE}/intro/* ${SOURCE}/assets/* ${SOURCE}/scene/* ${SOURCE}/credits/*)
set(allowed "<cstdint>|\"(platform/platform\\.h|platform/far_buffer\\.h|(intro|assets|scene|credits)/[^\"/]+)\"")
set(bad "")
set(rejected "")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]+(${allowed})[ \t]*(//.*)?$")
      list(APPEND bad "${source}: ${line}")
      file(RELATIVE_PATH name ${SOURCE} ${source})
      list(APPEND rejected ${name})
    endif()
  endforeach()
endforeach()
# What the platform layers share is freestanding too: <cstdint> and its own
# headers only.
file(GLOB_RECURSE shared ${SOURCE}/platform/shared/*)
foreach(source ${shared})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]+(<cstdint>|\"platform/shared/[^\"/]+\")[ \t]*(//.*)?$")
      list(APPEND bad "${source}: ${line}")
      file(RELATIVE_PATH name ${SOURCE} ${source})
      list(APPEND rejected ${name})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES rejected)

if(DEFINED EXPECT_REJECTED)
  list(SORT rejected)
  string(REPLACE "," ";" expected "${EXPECT_REJECTED}")
  list(SORT expected)
  if(NOT rejected STREQUAL expected)
    message(FATAL_ERROR "the check rejected \"${rejected}\", expected \"${expected}\"")
  endif()
  message(STATUS "rejected as expected: ${rejected}")
elseif(bad)
  list(JOIN bad "\n" bad)
  message(FATAL_ERROR "includes the intro may not use:\n${bad}")
endif()
