# The engine's sources, part by part, as paths under engine/. The library and
# the fuzz targets both take their list from here.
set(ORN_ENGINE_SOURCES
  # The engine's support library and its HII string and text helpers.
  SupportMemory.cpp
  SupportVariables.cpp
  SupportStrings.cpp
  SupportHex.cpp
  SupportHii.cpp
  SupportConfig.cpp
  SupportDevicePath.cpp
  SupportFormat.cpp
  HiiHelpers.cpp
  # Debug lines through the status-code service.
  DebugLog.cpp
  # Hook table runners and hook points.
  Hooks.cpp
  HooksPoints.cpp
  HooksSata.cpp
  # The engine's entry and tear-down, its Form Browser 2 interface and the
  # HII package notices that change form sets while setup runs.
  EngineEntry.cpp
  Services.cpp
  FormBrowser.cpp
  HiiNotify.cpp
)
foreach(PART setupdata ifr vars expr ui)
  include(${CMAKE_CURRENT_LIST_DIR}/${PART}/Sources.cmake)
endforeach()
