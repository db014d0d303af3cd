orn_test(engine_support_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SupportMemoryTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SupportVariablesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SupportStringsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SupportFormatTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SupportDevicePathTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SupportHiiTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/HiiHelpersTest.cpp
  LIBS orn_engine orn_sim)
