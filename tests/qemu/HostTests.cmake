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
# The efi build's mathematical functions, compiled for the host under names of
# their own (the host's C library keeps its own), against the host's as oracle.
set(ORN_CLIB_MATH_NAMES fabs fabsf floor floorf ceil ceilf sqrt sqrtf sin cos sinf cosf atan atan2
                        atan2f fmod frexp ldexp modf exp log pow)
add_library(orn_clib_host_math OBJECT ${PROJECT_SOURCE_DIR}/platform/efi/clib/Math.cpp)
target_include_directories(orn_clib_host_math BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/platform/efi/clib/include)
target_include_directories(orn_clib_host_math PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(orn_clib_host_math PRIVATE ${ORN_WARNINGS} -fno-builtin)
foreach(NAME ${ORN_CLIB_MATH_NAMES})
  target_compile_definitions(orn_clib_host_math PRIVATE ${NAME}=OrnMath_${NAME})
endforeach()
orn_test(clib_math_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qemu/CLibMathTest.cpp $<TARGET_OBJECTS:orn_clib_host_math>
  LIBS orn_platform)
# The efi build's string, conversion and memory functions, the same way.
set(ORN_CLIB_TEXT_NAMES memchr strcmp strncmp strchr strrchr strstr strcpy strncpy strcat strtol
                        strtoul atoi abs labs qsort errno memcpy memmove memset)
add_library(orn_clib_host_text OBJECT ${PROJECT_SOURCE_DIR}/platform/efi/clib/CLib.cpp
                                      ${PROJECT_SOURCE_DIR}/platform/efi/MemoryRoutines.cpp
                                      ${PROJECT_SOURCE_DIR}/platform/efi/DebugPort.cpp)
target_include_directories(orn_clib_host_text BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/platform/efi/clib/include)
target_include_directories(orn_clib_host_text PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(orn_clib_host_text PRIVATE ${ORN_WARNINGS} -fno-builtin)
foreach(NAME ${ORN_CLIB_TEXT_NAMES})
  target_compile_definitions(orn_clib_host_text PRIVATE ${NAME}=OrnCLib_${NAME})
endforeach()
orn_test(clib_text_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qemu/CLibTextTest.cpp $<TARGET_OBJECTS:orn_clib_host_text>
  LIBS orn_platform orn_sim)
