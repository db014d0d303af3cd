list(APPEND ORN_SIM_SOURCES net/Devices.cpp net/Dhcp4.cpp net/Guard.cpp net/Mnp.cpp net/Tcp4.cpp net/Udp4.cpp
  net/NetworkFile.cpp
  net/PppoeLink.cpp)
