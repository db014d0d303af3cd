# Firmware volumes (the bounds-checked reader and Firmware Volume 2).
find_package(LibLZMA REQUIRED)
list(APPEND ORN_SIM_SOURCES storage/FvReader.cpp storage/FirmwareVolume.cpp)
list(APPEND ORN_SIM_LIBRARIES LibLZMA::LibLZMA)
# Simple File System over host folders (USB sticks, disks).
list(APPEND ORN_SIM_SOURCES storage/FileSystem.cpp)
# Block I/O and Disk I/O over disk images, Firmware Volume Block over volume images.
list(APPEND ORN_SIM_SOURCES storage/BlockDevice.cpp)
