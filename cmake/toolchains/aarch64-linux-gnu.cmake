# 64-bit ARM, little-endian: the neon kernel set runs, and the portable one beside it.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CONSOLETOOLS_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
