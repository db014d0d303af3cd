# The stored form of passwords and the password control.
orn_test(engine_password_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/PasswordTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/PasswordControlTest.cpp
  LIBS orn_engine orn_sim orn_setupdata)
