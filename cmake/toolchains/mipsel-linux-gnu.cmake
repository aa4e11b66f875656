# Little-endian 32-bit MIPS with Debian's mipsel-linux-gnu cross compiler
# (g++-mipsel-linux-gnu), run under qemu-mipsel.
set(CROSS_TRIPLE mipsel-linux-gnu)
set(CROSS_PROCESSOR mipsel)
set(CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
