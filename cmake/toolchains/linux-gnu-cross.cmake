# Shared part of the cross toolchain files: Debian's cross compiler for
# CROSS_TRIPLE, its libraries under /usr/<triple>, and qemu-user as the
# emulator that runs the target's programs (ctest and test discovery use it).
# Included by the per-target files beside this one, which set CROSS_TRIPLE,
# CROSS_PROCESSOR and CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${CROSS_TRIPLE}-strip CACHE FILEPATH "strip for the target")

set(CROSS_SYSROOT /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No binfmt registration is needed: the emulator is named on each run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L ${CROSS_SYSROOT})
