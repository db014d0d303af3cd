# The front end's shell, dialog page, hot keys and popups over the hosted
# board's consoles and a real engine.
orn_test(frontend_shell_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/ShellTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/DialogTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/PopupTest.cpp
  LIBS orn_driver orn_sim orn_setupdata orn_fvbuild)
target_compile_options(frontend_shell_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_shell_tests PRIVATE -fno-sanitize=vptr)
endif()
