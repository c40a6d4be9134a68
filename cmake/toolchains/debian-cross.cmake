# Shared part of the cross builds with Debian's cross toolchains. The
# including file sets CMAKE_SYSTEM_PROCESSOR, BRENVOD_CROSS_TRIPLE and
# BRENVOD_QEMU_NAME. Test programs run under qemu-user with the target's
# libraries from /usr/<triple>, so ctest works unchanged.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BRENVOD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BRENVOD_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${BRENVOD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(BRENVOD_QEMU ${BRENVOD_QEMU_NAME})
if(BRENVOD_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BRENVOD_QEMU} -L /usr/${BRENVOD_CROSS_TRIPLE})
endif()
