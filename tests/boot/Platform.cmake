# Driver health and the platform hook implementations.
orn_test(boot_platform_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PlatformHooksTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PlatformHooksSecurityTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/DriverHealthTest.cpp
  LIBS orn_boot orn_engine orn_sim orn_setupdata)
