# Cross-build of a statically linked 32-bit Windows velor.exe with mingw-w64 (Debian:
# g++-mingw-w64-i686-posix), for every Windows from XP SP3 on, 32- and 64-bit: the headers
# offer nothing XP lacks, and the console subsystem says 5.01. Its tests run under 32-bit Wine
# (Debian's wine32), in a prefix of the build's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A 64-bit time_t, as the 64-bit build has, for the logons from 2038 on; XP's C library has the
# 64-bit time functions.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501 -D__MINGW_USE_VC2005_COMPAT")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--major-subsystem-version=5,--minor-subsystem-version=1,--major-os-version=5,--minor-os-version=1")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= wine)
