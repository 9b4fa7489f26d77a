# Cross-building for 64-bit Windows with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and its gcc).
#
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The "-posix" threads variant is used on purpose: the default "win32" variant
# has no std::thread or std::mutex, and GoogleTest does not build without them.
# Executables are linked statically so that they need none of MinGW's DLLs
# (libstdc++, libgcc, winpthread) beside them, under Wine or on Windows.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 and later; Unicode Win32 calls throughout.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# -O2 as in the native optimised build. GCC 12 warns falsely (-Wrestrict)
# inside libstdc++'s own std::string assignment and concatenation when they
# are inlined (GCC bug 105329); that warning is silenced here.
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
add_compile_options(-Wno-restrict)

# Test programs run under Wine on the build machine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DS_WINE_PROGRAM NAMES wine wine64)
  if(DS_WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DS_WINE_PROGRAM})
  endif()
endif()
