# The engine's UI objects, key map, control classes, popups and text dialogs.
orn_test(engine_controls_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/KeyMapTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/UiObjectTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/ControlsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/PopupTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/DialogTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/DialogScreenTest.cpp
  LIBS orn_engine orn_sim)
