# The engine's text screen, its helpers and its key-code reads.
orn_test(engine_ui_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/TextScreenTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/TextScreenHelpersTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/KeyCodeTest.cpp
  LIBS orn_engine orn_sim)
