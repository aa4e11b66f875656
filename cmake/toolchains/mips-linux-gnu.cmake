# Big-endian 32-bit MIPS with Debian's mips-linux-gnu cross compiler
# (g++-mips-linux-gnu), run under qemu-mips.
set(CROSS_TRIPLE mips-linux-gnu)
set(CROSS_PROCESSOR mips)
set(CROSS_QEMU qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
