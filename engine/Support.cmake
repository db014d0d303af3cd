# The engine's support library and its HII string and text helpers.
list(APPEND ORN_ENGINE_SOURCES
  SupportMemory.cpp
  SupportVariables.cpp
  SupportStrings.cpp
  SupportHex.cpp
  SupportHii.cpp
  SupportConfig.cpp
  SupportDevicePath.cpp
  SupportFormat.cpp
  HiiHelpers.cpp
)
