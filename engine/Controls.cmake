# The engine's UI objects, key map and colours, and its control classes.
list(APPEND ORN_ENGINE_SOURCES
  ui/KeyMap.cpp
  ui/UiObject.cpp
)
