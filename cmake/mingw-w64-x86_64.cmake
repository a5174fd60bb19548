# CMake toolchain file: builds for 64-bit Windows with Debian's mingw-w64 cross compilers.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DINTEGRADOR_WINDOWS_PREFIX="$(scripts/windows-deps.sh | tail -n 1)" ...
# Guarantees:
#   - the "-posix" thread-model compilers (std::thread, std::mutex and friends work) and windres;
#   - libraries, headers, CMake packages and pkg-config files are looked up only in the mingw-w64
#     root (/usr/x86_64-w64-mingw32) and in the dependency prefix (cache variable or environment
#     variable INTEGRADOR_WINDOWS_PREFIX, made by scripts/windows-deps.sh); programs (perl, pkg-config,
#     ...) come from the host. Nothing built for Linux can slip into a Windows link this way;
#   - executables link libstdc++, libgcc and winpthread statically (-static: these exist both as DLL
#     import libraries and as static archives; Windows' own DLLs only have import libraries, so they
#     stay DLLs), so an .exe needs nothing beside it but Windows' own DLLs;
#   - try_run() and tests run through Wine (wine64); give them a WINEPREFIX of their own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(INTEGRADOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${INTEGRADOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INTEGRADOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${INTEGRADOR_MINGW_TRIPLET}-windres)

# The dependency prefix: the cache variable wins over the environment variable. try_compile()
# projects read this file again without the cache, so the value is passed on to them too.
if(NOT INTEGRADOR_WINDOWS_PREFIX AND DEFINED ENV{INTEGRADOR_WINDOWS_PREFIX})
  set(INTEGRADOR_WINDOWS_PREFIX "$ENV{INTEGRADOR_WINDOWS_PREFIX}")
endif()
set(INTEGRADOR_WINDOWS_PREFIX "${INTEGRADOR_WINDOWS_PREFIX}" CACHE PATH
    "Prefix holding the Windows libraries made by scripts/windows-deps.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INTEGRADOR_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${INTEGRADOR_MINGW_TRIPLET})
if(INTEGRADOR_WINDOWS_PREFIX)
  if(NOT IS_DIRECTORY "${INTEGRADOR_WINDOWS_PREFIX}/include" OR NOT IS_DIRECTORY "${INTEGRADOR_WINDOWS_PREFIX}/lib")
    message(FATAL_ERROR "INTEGRADOR_WINDOWS_PREFIX=${INTEGRADOR_WINDOWS_PREFIX} has no include/ and lib/: "
                        "run scripts/windows-deps.sh and pass the path it prints last")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${INTEGRADOR_WINDOWS_PREFIX}")
  # pkg-config (pkg_check_modules) sees the prefix's .pc files only, never the host's.
  set(ENV{PKG_CONFIG_LIBDIR} "${INTEGRADOR_WINDOWS_PREFIX}/lib/pkgconfig:${INTEGRADOR_WINDOWS_PREFIX}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${INTEGRADOR_MINGW_TRIPLET}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The prefix holds static libraries only. With this, FindOpenSSL (run by curl's package file too)
# puts ws2_32 and crypt32 after libcrypto.a, which needs them (gai_strerrorA is inside libws2_32.a).
set(OPENSSL_USE_STATIC_LIBS TRUE)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
