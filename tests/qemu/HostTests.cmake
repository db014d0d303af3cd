# The hosted half of the qemu tests: the graphics kit's check scene and the
# decoders' checksums drawn by the hosted build, which the efi build's qemu
# test (Tests.cmake) compares OVMF's screen and debug log with.
include(${PROJECT_SOURCE_DIR}/cmake/OrnFonts.cmake)
orn_board_fonts()
orn_test(kit_scene_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/GfxTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/qemu/KitSceneTest.cpp
    ${PROJECT_SOURCE_DIR}/platform/efi/launcher/KitScene.cpp
  LIBS orn_gfx orn_boot orn_sim)
target_compile_definitions(kit_scene_tests PRIVATE ORN_KIT_FONT="${ORN_BOARD_LATIN_FONT}")
target_compile_options(kit_scene_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(kit_scene_tests PRIVATE -fno-sanitize=vptr)
endif()
# The launcher's pointer device over the hosted board's pointing device.
orn_test(launcher_pointer_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/qemu/PointerDeviceTest.cpp
    ${PROJECT_SOURCE_DIR}/platform/efi/launcher/PointerDevice.cpp
  LIBS orn_platform orn_sim)
