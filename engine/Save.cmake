# Defaults, save and discard.
list(APPEND ORN_ENGINE_SOURCES
  Defaults.cpp
)
