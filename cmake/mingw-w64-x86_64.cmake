# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads), tests under Wine.
#
#   prefix=$(scripts/windows-deps | tail -1)
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DBRELLOQ_WINDOWS_DEPS_PREFIX="$prefix"
#
# The prefix (from scripts/windows-deps) holds RE2, GoogleTest, libcurl and TagLib built for
# Windows, and links to the distribution's header-only libraries (Boost, CLI11,
# nlohmann-json).
# Libraries, headers, CMake packages and pkg-config files come only from that prefix and
# the MinGW-w64 sysroot; programs (pkg-config, python3, ...) come from the host.
# Executables are linked statically (libgcc, libstdc++, winpthread), so they need no
# MinGW DLLs, and run under Wine through CMAKE_CROSSCOMPILING_EMULATOR (ctest, test
# discovery). The target is Windows 10 (_WIN32_WINNT 0x0A00).
#
# scripts/windows-deps builds the prefix with this file too: a change here that affects
# the libraries' code or ABI needs its recipe number bumped there.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRELLOQ_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRELLOQ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRELLOQ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BRELLOQ_MINGW_TRIPLET}-windres)
# The -posix suffix hides the binutils prefix from CMake's guess; name them outright.
set(CMAKE_AR ${BRELLOQ_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${BRELLOQ_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "Archive indexer")

# The dependency prefix: a cache variable, or the environment's BRELLOQ_WINDOWS_DEPS_PREFIX.
# try_compile projects read this file again without the cache, so pass it on both ways.
if(NOT BRELLOQ_WINDOWS_DEPS_PREFIX AND DEFINED ENV{BRELLOQ_WINDOWS_DEPS_PREFIX})
    set(BRELLOQ_WINDOWS_DEPS_PREFIX "$ENV{BRELLOQ_WINDOWS_DEPS_PREFIX}")
endif()
if(NOT BRELLOQ_WINDOWS_DEPS_PREFIX)
    message(FATAL_ERROR
        "mingw-w64-x86_64.cmake needs the Windows dependency prefix: pass "
        "-DBRELLOQ_WINDOWS_DEPS_PREFIX=\"$(scripts/windows-deps | tail -1)\" "
        "or set the environment variable BRELLOQ_WINDOWS_DEPS_PREFIX.")
endif()
if(NOT IS_DIRECTORY "${BRELLOQ_WINDOWS_DEPS_PREFIX}")
    message(FATAL_ERROR
        "BRELLOQ_WINDOWS_DEPS_PREFIX is not a directory: ${BRELLOQ_WINDOWS_DEPS_PREFIX}")
endif()
set(BRELLOQ_WINDOWS_DEPS_PREFIX "${BRELLOQ_WINDOWS_DEPS_PREFIX}" CACHE PATH
    "Windows dependencies built by scripts/windows-deps")
set(ENV{BRELLOQ_WINDOWS_DEPS_PREFIX} "${BRELLOQ_WINDOWS_DEPS_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRELLOQ_WINDOWS_DEPS_PREFIX)

# Libraries, headers and packages from the prefix and the MinGW-w64 sysroot only; programs
# from the host. The prefix is also a prefix path, so config packages under
# <prefix>/lib/cmake and <prefix>/share/cmake are found.
set(CMAKE_FIND_ROOT_PATH "${BRELLOQ_WINDOWS_DEPS_PREFIX}" /usr/${BRELLOQ_MINGW_TRIPLET})
list(APPEND CMAKE_PREFIX_PATH "${BRELLOQ_WINDOWS_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (the host's) sees only the prefix's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${BRELLOQ_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows 10 and later.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_RC_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

# No MinGW DLLs at run time: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Run the Windows programs (tests, gtest_discover_tests) with Wine. Debian's wine64 package
# has no wine64 command; its `wine` runs 64-bit programs (set WINEDEBUG=-all to quiet it).
find_program(BRELLOQ_WINE NAMES wine wine64 wine-stable
             DOC "Wine, to run the Windows programs on the build machine")
if(BRELLOQ_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${BRELLOQ_WINE}")
endif()
