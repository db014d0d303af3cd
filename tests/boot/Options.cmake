# Boot and driver options, the boot launcher, the hot keys and the legacy device order.
orn_test(boot_options_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootOptionsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootLaunchTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootLaunchChildFsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootLaunchHotkeysTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/LegacyOrderTest.cpp
  LIBS orn_boot orn_engine orn_sim orn_setupdata)
# Launching firmware-volume files, over volumes built with the volume builder.
orn_test(boot_launch_fv_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootLaunchFvTest.cpp
  LIBS orn_boot orn_engine orn_sim orn_setupdata orn_fvbuild)
