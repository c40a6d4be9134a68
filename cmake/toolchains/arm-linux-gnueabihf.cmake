# armv7 with Debian's g++-arm-linux-gnueabihf, tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BRENVOD_CROSS_TRIPLE arm-linux-gnueabihf)
set(BRENVOD_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
