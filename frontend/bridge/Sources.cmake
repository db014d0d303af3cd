# The engine bridge: what the control events of node-bound widgets do.
list(APPEND ORN_FRONTEND_SOURCES
  bridge/EngineEvents.cpp
  bridge/FrontEndRows.cpp
  bridge/PageEvents.cpp
  bridge/SpecialControls.cpp
)
