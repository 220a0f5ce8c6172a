# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain,
# package g++-mingw-w64-x86-64-posix (the posix flavour, because GCC 12's
# win32 flavour has no std::thread):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)

# Headers and libraries from the Windows sysroot only, build tools from the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime libraries: an .exe runs without the toolchain's DLLs
# (libstdc++, libgcc, winpthread) beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Built tests run under wine when it is installed, in the prefix that
# WINEPREFIX names (wine's default otherwise).
find_program(NORIX_WINE wine)
if(NORIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NORIX_WINE})
endif()
