# IBM Z, big-endian: the conversions' byte-order branches run.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CONSOLETOOLS_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
