orn_test(sim_board_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/HardwareModelTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/DefaultBoardTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/BoardVolumeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/PlatformSetupTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/BoardServicesTest.cpp
  LIBS orn_sim orn_setupdata orn_ifrdump)
# PlatformSetupTest runs ifrdump on the forms package the build made.
get_property(BOARD_FORMS_PACKAGE GLOBAL PROPERTY ORN_BOARD_FORMS_PACKAGE)
target_compile_definitions(sim_board_tests PRIVATE ORN_IFRDUMP_EXE="$<TARGET_FILE:ifrdump>"
                           ORN_BOARD_FORMS="${BOARD_FORMS_PACKAGE}")
add_dependencies(sim_board_tests ifrdump)

# Its own executable: it replaces the driver's entry point with a stand-in.
orn_test(sim_board_image_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/DriverImageTest.cpp
  LIBS orn_runner orn_setupdata)
orn_test(sim_board_post_client_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/PostClientTest.cpp LIBS orn_driver orn_sim)
