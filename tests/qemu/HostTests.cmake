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
# The launcher's USB boot mouse over a scripted USB interface.
orn_test(launcher_usb_mouse_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/qemu/UsbBootMouseTest.cpp
    ${PROJECT_SOURCE_DIR}/platform/efi/launcher/UsbBootMouse.cpp
  LIBS orn_engine orn_platform orn_sim)
# orn_clib_host_objects(NAME SOURCES ... RENAME ...): sources of the efi
# build's C library compiled for the host, against its own headers, with each
# name of RENAME made OrnCLib_<name> (the host's C library keeps its own).
function(orn_clib_host_objects NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;RENAME" ${ARGN})
  add_library(${NAME} OBJECT ${ARG_SOURCES})
  target_include_directories(${NAME} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/platform/efi/clib/include)
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${ORN_WARNINGS} -fno-builtin)
  foreach(RENAMED ${ARG_RENAME})
    target_compile_definitions(${NAME} PRIVATE ${RENAMED}=OrnCLib_${RENAMED})
  endforeach()
endfunction()

# The mathematical functions, against the host's as oracle.
orn_clib_host_objects(orn_clib_host_math SOURCES ${PROJECT_SOURCE_DIR}/platform/efi/clib/Math.cpp
  RENAME fabs fabsf floor floorf ceil ceilf sqrt sqrtf sin cos sinf cosf atan atan2 atan2f fmod
         frexp ldexp modf exp log pow)
orn_test(clib_math_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qemu/CLibMathTest.cpp $<TARGET_OBJECTS:orn_clib_host_math>
  LIBS orn_platform)
# The string, conversion and memory functions, and the allocator on the hosted pool.
orn_clib_host_objects(orn_clib_host_text
  SOURCES ${PROJECT_SOURCE_DIR}/platform/efi/clib/CLib.cpp
          ${PROJECT_SOURCE_DIR}/platform/efi/MemoryRoutines.cpp
          ${PROJECT_SOURCE_DIR}/platform/efi/DebugPort.cpp
  RENAME memchr strcmp strncmp strchr strrchr strstr strcpy strncpy strcat strtol strtoul atoi abs
         labs qsort errno memcpy memmove memset)
orn_test(clib_text_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qemu/CLibTextTest.cpp $<TARGET_OBJECTS:orn_clib_host_text>
  LIBS orn_platform orn_sim)
# The launcher's image-package service over the image set the build writes.
orn_test(launcher_image_package_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/qemu/ImagePackageServiceTest.cpp
    ${PROJECT_SOURCE_DIR}/platform/efi/launcher/ImagePackageService.cpp
  LIBS orn_platform orn_sim orn_imageset)
# The launcher's USB tablet over a scripted HID interface.
orn_test(launcher_usb_tablet_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/qemu/UsbTabletTest.cpp
    ${PROJECT_SOURCE_DIR}/platform/efi/launcher/UsbTablet.cpp
    ${PROJECT_SOURCE_DIR}/platform/efi/launcher/UsbBootMouse.cpp
  LIBS orn_engine orn_platform orn_sim)
