orn_test(sim_console_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/console/TextOutTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/console/TextRenderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/console/KeyboardTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/console/PointerTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/console/GopTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/console/ScriptTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/console/ScriptPositionTest.cpp
  LIBS orn_sim)
