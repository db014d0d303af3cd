# The engine's text screen and console output, and its key reads through the
# firmware's key-code protocol.
list(APPEND ORN_ENGINE_SOURCES
  ui/TextScreen.cpp
  ui/TextScreenDraw.cpp
  ui/TextScreenPost.cpp
  ui/TextScreenHelpers.cpp
  ui/KeyCode.cpp
)
