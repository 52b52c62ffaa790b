# Optional parts come and go between configures (apt-get install or remove
# after the first `make`).  CMake searches again for what it did not find,
# but keeps a path it once found even when the file has gone, and keeps a
# failed check for good.  So, before anything is searched for: every cached
# find result (known by CMake's own help text for them) whose file or folder
# no longer exists, and every failed ZELMOT_HAVE_* check, is forgotten, and
# searched for or checked again by whatever call made it.
get_property(cached DIRECTORY PROPERTY CACHE_VARIABLES)
set(forgotten "")
foreach(variable IN LISTS cached)
  if(variable MATCHES "^CMAKE_")
    continue()  # the toolchain's own
  endif()
  get_property(type CACHE ${variable} PROPERTY TYPE)
  get_property(help CACHE ${variable} PROPERTY HELPSTRING)
  set(value "$CACHE{${variable}}")
  set(forget OFF)
  if(help MATCHES "^(Path to a (program|library|file)\\.|The directory containing a CMake configuration file for )"
     AND NOT value MATCHES "-NOTFOUND$" AND NOT value STREQUAL "")
    foreach(path IN LISTS value)
      if(IS_ABSOLUTE "${path}" AND NOT EXISTS "${path}")
        set(forget ON)
      endif()
    endforeach()
  elseif(variable MATCHES "^ZELMOT_HAVE_" AND type STREQUAL "INTERNAL" AND NOT value)
    set(forget ON)
  endif()
  if(forget)
    unset(${variable} CACHE)
    list(APPEND forgotten ${variable})
  endif()
endforeach()
if(forgotten)
  list(JOIN forgotten ", " forgotten)
  message(STATUS "Looking again for what has gone since the last configure: ${forgotten}")
endif()
unset(cached)
unset(forgotten)
