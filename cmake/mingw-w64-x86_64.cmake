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

# nlohmann-json is header-only and the same for every target, but its installed package
# points at /usr/include. Offer it through a folder holding only a link to nlohmann/, and
# a package configuration of our own so find_package(nlohmann_json) finds that one.
get_property(_qvr_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _qvr_in_try_compile)
  set(_qvr_json_root "${CMAKE_BINARY_DIR}/cross-deps/nlohmann_json")
  if(NOT EXISTS "${_qvr_json_root}/include/nlohmann")
    file(MAKE_DIRECTORY "${_qvr_json_root}/include")
    file(CREATE_LINK /usr/include/nlohmann "${_qvr_json_root}/include/nlohmann" SYMBOLIC)
  endif()
  file(WRITE "${_qvr_json_root}/nlohmann_jsonConfig.cmake"
       "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
       "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)\n"
       "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
       "    INTERFACE_INCLUDE_DIRECTORIES \"${_qvr_json_root}/include\")\n"
       "endif()\n")
  if(EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
    file(COPY /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake
         DESTINATION "${_qvr_json_root}")
  endif()
  set(nlohmann_json_DIR "${_qvr_json_root}" CACHE PATH "nlohmann-json for the cross build" FORCE)
  # Also defined at once, so targets may link it before anyone calls find_package.
  include("${_qvr_json_root}/nlohmann_jsonConfig.cmake")
endif()
