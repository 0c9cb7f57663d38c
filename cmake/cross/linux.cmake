# Debian's cross compilers, for the headless program and the cross tests
# on other processors (tools/cross-test), run under qemu's user mode:
#   -DCUBE_CROSS_ARCH=i386|armhf|arm64|s390x (Debian's names)
#   -DCUBE_CROSS_SYSROOT=DIR: the target's libpng, giflib and zlib, unpacked
#   from Debian's packages (tools/cross-sysroot), linked statically so that
#   qemu needs no library path.
set(CMAKE_SYSTEM_NAME Linux)
# The compiler checks' own projects read this file again: they need these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CUBE_CROSS_ARCH CUBE_CROSS_SYSROOT)
if(CUBE_CROSS_ARCH STREQUAL "i386")
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(cube_compiler i686-linux-gnu)
  set(cube_multiarch i386-linux-gnu)
  set(cube_qemu qemu-i386)
elseif(CUBE_CROSS_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(cube_compiler arm-linux-gnueabihf)
  set(cube_multiarch arm-linux-gnueabihf)
  set(cube_qemu qemu-arm)
elseif(CUBE_CROSS_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(cube_compiler aarch64-linux-gnu)
  set(cube_multiarch aarch64-linux-gnu)
  set(cube_qemu qemu-aarch64)
elseif(CUBE_CROSS_ARCH STREQUAL "s390x")
  set(CMAKE_SYSTEM_PROCESSOR s390x)
  set(cube_compiler s390x-linux-gnu)
  set(cube_multiarch s390x-linux-gnu)
  set(cube_qemu qemu-s390x)
else()
  message(FATAL_ERROR "CUBE_CROSS_ARCH=${CUBE_CROSS_ARCH}: not a processor the cross tests know (i386, armhf, arm64, s390x)")
endif()
set(CMAKE_CXX_COMPILER ${cube_compiler}-g++)
set(CMAKE_C_COMPILER ${cube_compiler}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${cube_multiarch})
set(CMAKE_CROSSCOMPILING_EMULATOR ${cube_qemu})
set(CMAKE_FIND_ROOT_PATH /usr/${cube_compiler} ${CUBE_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# The notes that armhf's calling convention changed in GCC 7 concern
# nothing that is linked with code of another compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
# The static libraries by name: the platform's files would look for the
# shared ones first.
if(CUBE_CROSS_SYSROOT)
  set(cube_libraries ${CUBE_CROSS_SYSROOT}/usr/lib/${cube_multiarch})
  set(PNG_LIBRARY_RELEASE ${cube_libraries}/libpng16.a CACHE FILEPATH "")
  set(GIF_LIBRARY ${cube_libraries}/libgif.a CACHE FILEPATH "")
  set(ZLIB_LIBRARY_RELEASE ${cube_libraries}/libz.a CACHE FILEPATH "")
endif()
