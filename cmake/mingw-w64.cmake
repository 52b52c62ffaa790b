# Cross-building for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model, because the win32 one has no std::mutex or
# std::thread.  Libraries are looked for in ZELMOT_WINDOWS_PREFIX (what
# `make deps-windows` builds) before mingw's own folder; programs the build
# runs come from the host.  Test programs run under wine (cmake/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
# libjpeg-turbo chooses its SIMD code by this name.
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZELMOT_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${ZELMOT_MINGW_TRIPLE}-gcc-posix)
find_program(CMAKE_CXX_COMPILER ${ZELMOT_MINGW_TRIPLE}-g++-posix)
find_program(CMAKE_RC_COMPILER ${ZELMOT_MINGW_TRIPLE}-windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER OR NOT CMAKE_RC_COMPILER)
  message(FATAL_ERROR "cross-building for Windows needs g++-mingw-w64-x86-64-posix "
                      "(apt-get install g++-mingw-w64-x86-64-posix)")
endif()

# The prefix of the cross-built libraries; try_compile projects read this
# file again, so it travels to them.
if(NOT ZELMOT_WINDOWS_PREFIX)
  if(DEFINED ENV{ZELMOT_WINDOWS_PREFIX})
    set(ZELMOT_WINDOWS_PREFIX "$ENV{ZELMOT_WINDOWS_PREFIX}")
  else()
    get_filename_component(ZELMOT_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-deps/windows" ABSOLUTE)
  endif()
endif()
set(ZELMOT_WINDOWS_PREFIX "${ZELMOT_WINDOWS_PREFIX}" CACHE PATH "Cross-built Windows libraries (make deps-windows)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELMOT_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${ZELMOT_WINDOWS_PREFIX}" /usr/${ZELMOT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: mingw's folder also has import libraries
# (libz.dll.a) whose DLLs would have to travel beside the program.
set(ZLIB_USE_STATIC_LIBS ON)

# ctest and add_custom_command run test programs through wine, each run in
# a prefix of its own unless WINEPREFIX is set.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
