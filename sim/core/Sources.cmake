list(APPEND ORN_SIM_SOURCES core/Core.cpp core/DevicePathUtil.cpp core/Events.cpp core/Image.cpp core/Memory.cpp core/Misc.cpp core/Protocols.cpp)
