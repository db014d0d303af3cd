find_package(JPEG REQUIRED)
orn_test(gui_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ElementTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/WidgetTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/TimeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/AnimationTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/LayoutTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/CompositorTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/RenderCacheTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/TextLayoutTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/LabelTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/GfxTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/JpegImageDecoderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/FileStreamTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ImageCacheTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ValueFormatTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ControlTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/LineTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/TextControlTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/BadgeButtonTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ImageControlsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/GaugesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ToggleSwitchTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/GalleryTest.cpp
  LIBS orn_gui orn_boot orn_engine orn_sim orn_fvbuild JPEG::JPEG)
# The framework is driver code, built without RTTI: test classes deriving
# from it must not ask for its type information.
target_compile_options(gui_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(gui_tests PRIVATE -fno-sanitize=vptr)
endif()

# The application loop and input: keys, pointer routing, focus, drags and a
# scripted session on the hosted consoles.
orn_test(gui_input_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/AppLoopTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/PointerRouterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/FocusChainTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/DragTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/AppHiiTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ScriptedSessionTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/PointerFilterTest.cpp
  LIBS orn_gui orn_engine orn_sim orn_setupdata)
target_compile_definitions(gui_input_tests PRIVATE
  ORN_BOARD_SETUP_DATA="${CMAKE_SOURCE_DIR}/sim/board/data/setup-data.txt")
target_compile_options(gui_input_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(gui_input_tests PRIVATE -fno-sanitize=vptr)
endif()

# The page, sliding page, scroll panel and vertical list, and tree-node
# containers.
orn_test(gui_container_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/PageContainerTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ScrollPanelTest.cpp
  LIBS orn_gui orn_boot orn_engine orn_sim orn_fvbuild)
target_compile_options(gui_container_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(gui_container_tests PRIVATE -fno-sanitize=vptr)
endif()

# The editing controls: edit box, list box and rows, combo box and the
# embedded window, with the front end's services faked.
orn_test(gui_editing_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/EditBoxTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gui/ListBoxTest.cpp
  LIBS orn_gui orn_engine orn_sim)
target_compile_options(gui_editing_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(gui_editing_tests PRIVATE -fno-sanitize=vptr)
endif()
