# Fan profiles and the Super I/O fan-controller writers.
list(APPEND ORN_FRONTEND_SOURCES fan/FanProfiles.cpp fan/FanRegisters.cpp)
