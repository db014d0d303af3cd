# The front end's board services: board information and memory read-outs,
# fan profiles and their register writers, the maker's hooks and the setup
# services.
orn_test(frontend_board_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BoardInfoTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/MemoryInfoTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/FanTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/MakerHooksTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/SetupServicesTest.cpp
  LIBS orn_frontend orn_sim orn_setupdata orn_fvbuild)
