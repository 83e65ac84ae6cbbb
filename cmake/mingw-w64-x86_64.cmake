# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, whose
# libstdc++ has std::thread and std::mutex). Builds the Qt-free core, its tests and the test
# scanner; the tests run under Wine as CMake's cross-compiling emulator.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQVR_BUILD_GUI=OFF -DQVR_BUILD_BENCH=OFF

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qvr_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_qvr_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qvr_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_qvr_triplet}-windres)

# Look for the target's libraries and headers only in the mingw-w64 sysroot: the host's
# /usr/include holds glibc headers that break the cross build.
set(CMAKE_FIND_ROOT_PATH /usr/${_qvr_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables run under Wine (or get copied to a Windows machine)
# without libstdc++, libgcc and winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine, headless and with a prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
