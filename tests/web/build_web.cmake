# Builds the web page for the browser tests: cmake -DEMCMAKE= -DSOURCE=
# -DBINARY= -DTRAILER= -P build_web.cmake
if(EXISTS /usr/share/nodejs AND NOT DEFINED ENV{NODE_PATH})
  set(ENV{NODE_PATH} /usr/share/nodejs)  # Debian's emcc needs it
endif()
execute_process(
  COMMAND ${EMCMAKE} ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=Release -DZELMOT_TRAILER=${TRAILER}
          -DZELMOT_FONT_SOURCE=${FONTS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the web build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target web -j 4 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the web page failed")
endif()
