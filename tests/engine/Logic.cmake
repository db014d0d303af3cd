# IFR values and expressions, control conditions and configuration-access callbacks
orn_test(engine_logic_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ExpressionTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ConditionTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/CallbackTest.cpp
  LIBS orn_engine orn_sim orn_setupdata orn_vfrc)
