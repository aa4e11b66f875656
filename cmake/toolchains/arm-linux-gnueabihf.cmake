# 32-bit ARM (hard float) with Debian's arm-linux-gnueabihf cross compiler
# (g++-arm-linux-gnueabihf), run under qemu-arm.
set(CROSS_TRIPLE arm-linux-gnueabihf)
set(CROSS_PROCESSOR arm)
set(CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
