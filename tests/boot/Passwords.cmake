# Setup and boot passwords, hard-disk security and the board's disk stand-in.
orn_test(boot_password_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PasswordTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/HddSecurityTest.cpp
  LIBS orn_boot orn_engine orn_sim orn_setupdata)
