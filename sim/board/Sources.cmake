list(APPEND ORN_SIM_SOURCES board/HardwareModel.cpp board/DefaultBoard.cpp)
