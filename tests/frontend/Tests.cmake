# The front end: page trees, style tables and their check, the widget
# factory and the page switch, over the framework on the hosted screen.
orn_test(frontend_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/LayoutNodeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/StyleTableTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/WidgetFactoryTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/PageDisplayTest.cpp
  LIBS orn_frontend orn_gui orn_boot orn_engine orn_sim orn_fvbuild)
target_compile_options(frontend_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_tests PRIVATE -fno-sanitize=vptr)
endif()
