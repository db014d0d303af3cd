# File access on the machine's file-system volumes (USB sticks marked).
list(APPEND ORN_FRONTEND_SOURCES usb/UsbFiles.cpp)
