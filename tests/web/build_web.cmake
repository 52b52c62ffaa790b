# Builds the web page for the browser tests: cmake -DEMCMAKE= -DSOURCE=
# -DBINARY= -DTRAILER= -P build_web.cmake
if(EXISTS /usr/share/nodejs AND NOT DEFINED ENV{NODE_PATH})
  set(ENV{NODE_PATH} /usr/share/nodejs)  # Debian's emcc needs it
endif()
# The maker's libraries for wasm, as `make web` has them: built once, under
# a lock another build of them (tests/cross) holds while it works.  Without
# them (no access to Debian's archive) the page is built without the maker
# and the maker's tests are skipped.
set(deps ${SOURCE}/build-deps/web)
execute_process(COMMAND ${SOURCE}/cmake/deps/build.sh web ${deps} RESULT_VARIABLE deps_result
                OUTPUT_VARIABLE deps_log ERROR_VARIABLE deps_log)
if(NOT deps_result EQUAL 0)
  message(WARNING "the libraries for wasm could not be built; the page is built without the maker:\n${deps_log}")
endif()
execute_process(
  COMMAND ${EMCMAKE} ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=Release -DZELMOT_TRAILER=${TRAILER}
          -DZELMOT_FONT_SOURCE=${FONTS} -DZELMOT_WEB_DEPS=${deps}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the web build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target web -j 4 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the web page failed")
endif()
