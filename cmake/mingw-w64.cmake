# Cross-builds vudezo.exe for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64, the
# posix thread model, whose libstdc++ has all of C++17's library). The CMakePresets.json preset
# "windows" uses it; tests/run-all.sh runs what it builds under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VUDEZO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${VUDEZO_MINGW_TRIPLE}-g++-posix)

# Libraries and headers of the target only, programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VUDEZO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
