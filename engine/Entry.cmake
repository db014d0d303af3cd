# The engine's entry and tear-down, its Form Browser 2 interface and the
# HII package notices that change form sets while setup runs.
list(APPEND ORN_ENGINE_SOURCES
  EngineEntry.cpp
  Services.cpp
  FormBrowser.cpp
  HiiNotify.cpp
)
