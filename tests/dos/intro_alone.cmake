# The DOS program a user gets reads none of the test image's settings and
# keeps its coprocessor check: no ZELMOT_ name in it, and the check's
# message.  The test image has the names, so the search itself is seen to
# find them.
#   cmake -DPROGRAM=zelmot.img -DSCRIPTED=zelmot-scripted.img -P intro_alone.cmake
file(STRINGS ${SCRIPTED} scripted REGEX "ZELMOT_KEYS")
if(NOT scripted)
  message(FATAL_ERROR "no ZELMOT_KEYS found even in the test image ${SCRIPTED}")
endif()
file(STRINGS ${PROGRAM} settings REGEX "ZELMOT_")
if(settings)
  message(FATAL_ERROR "the program reads settings: ${settings}")
endif()
file(STRINGS ${PROGRAM} check REGEX "needs a maths coprocessor")
if(NOT check)
  message(FATAL_ERROR "the program has no coprocessor check")
endif()
message(STATUS "${PROGRAM}: the intro alone, with its coprocessor check")
