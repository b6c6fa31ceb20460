# 64-bit ARM, little-endian, without the x86 vector code: the portable conversions run.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CONSOLETOOLS_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
