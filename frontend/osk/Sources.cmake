# The on-screen keyboard bridge: another driver's keyboard window drawn into
# the desktop's embedded window, with its substitute graphics output and pointer.
list(APPEND ORN_FRONTEND_SOURCES osk/OskBridge.cpp)
