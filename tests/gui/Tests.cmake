find_package(JPEG REQUIRED)
orn_test(gui_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ElementTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/WidgetTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/TimeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/AnimationTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/LayoutTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/JpegImageDecoderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/FileStreamTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ImageCacheTest.cpp
  LIBS orn_gui orn_boot orn_engine orn_sim orn_fvbuild JPEG::JPEG)
# The framework is driver code, built without RTTI: test classes deriving
# from it must not ask for its type information.
target_compile_options(gui_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(gui_tests PRIVATE -fno-sanitize=vptr)
endif()
