# The engine's entry and tear-down, and its Form Browser 2 interface.
list(APPEND ORN_ENGINE_SOURCES
  EngineEntry.cpp
  FormBrowser.cpp
)
