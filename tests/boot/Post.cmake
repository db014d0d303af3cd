# The post-manager handshake, the boot flows, the sign-on's version line and the
# front end's setup entry the handshake calls.
orn_test(boot_post_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PostHandshakeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/BootFlowTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PostSignOnTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/SetupEntryTest.cpp
  LIBS orn_frontend orn_boot orn_engine orn_sim orn_setupdata orn_fvbuild)
