# The boot menus and the special setup actions.
orn_test(boot_menu_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootMenuTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/SetupActionsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootFlowMessageTest.cpp
  LIBS orn_boot orn_engine orn_sim orn_setupdata)
