# IFR values and expressions, control conditions and configuration-access callbacks.
list(APPEND ORN_ENGINE_SOURCES
  Callbacks.cpp
)
