# F12's screen capture: a BMP of the screen written to a chosen USB drive.
list(APPEND ORN_FRONTEND_SOURCES capture/ScreenCapture.cpp)
