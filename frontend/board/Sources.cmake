# The board information: sensors and summary texts, DIMM and drive texts,
# the memory profile choice and the memory-controller read-outs.
list(APPEND ORN_FRONTEND_SOURCES board/BoardInfo.cpp board/DriveScan.cpp board/MemoryInfo.cpp)
