# The driver as firmware holds it: a firmware volume whose driver file carries
# the PE32 image beside the setup data, built at build time by the project's
# own tools. The efi build's compiler makes only EFI images, so the tools
# (strc, setupdata, fvbuild, imageset) come from a host build of this same tree that the
# efi build makes and keeps up to date in host-tools/ of its build folder.
# Included from the top-level list once the driver image is defined.
include(ExternalProject)

find_program(ORN_HOST_CC NAMES gcc cc REQUIRED)
find_program(ORN_HOST_CXX NAMES g++ c++ REQUIRED)
find_program(ORN_EFI_RC NAMES llvm-rc llvm-rc-14 REQUIRED)

set(ORN_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(ORN_HOST_STRC ${ORN_HOST_TOOLS_DIR}/tools/strc/strc)
set(ORN_HOST_SETUPDATA ${ORN_HOST_TOOLS_DIR}/tools/setupdata/setupdata)
set(ORN_HOST_FVBUILD ${ORN_HOST_TOOLS_DIR}/tools/fvbuild/fvbuild)
set(ORN_HOST_IMAGESET ${ORN_HOST_TOOLS_DIR}/tools/imageset/imageset)
# The hosted board itself: the qemu tests compare OVMF's screen with its screenshot of the same moment.
set(ORN_HOST_BOARD ${ORN_HOST_TOOLS_DIR}/sim/orn-board)
# Checked by the dev build (sanitizers, -Werror); here they only have to run.
ExternalProject_Add(orn_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ORN_HOST_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=${ORN_HOST_CC}
             -DCMAKE_CXX_COMPILER=${ORN_HOST_CXX} -DORN_EFI=OFF -DORN_SANITIZE=OFF
             -DORN_WERROR=OFF -DORN_BUILD_TESTS=OFF -DORN_BUILD_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${ORN_HOST_TOOLS_DIR} --target strc setupdata fvbuild imageset orn-board -- -j 4
  INSTALL_COMMAND ""
  # The tools' sources are this tree's: the host build decides what is stale.
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${ORN_HOST_STRC} ${ORN_HOST_SETUPDATA} ${ORN_HOST_FVBUILD} ${ORN_HOST_IMAGESET}
                   ${ORN_HOST_BOARD}
  USES_TERMINAL_BUILD TRUE)

set(ORN_EFI_OUT ${CMAKE_BINARY_DIR}/volume)
file(MAKE_DIRECTORY ${ORN_EFI_OUT})

# The driver's strings go into its image as the PE resource of type "HII":
# LoadImage installs the package-list protocol on the image handle from it,
# which is where the engine looks for its own strings.
include(${PROJECT_SOURCE_DIR}/resources/strings/Sources.cmake)
set(ORN_EFI_STRINGS_SOURCE ${ORN_SETUP_STRING_SOURCES})
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/OrnSetupStringsGuid.h ORN_EFI_STRINGS_GUID_LINE
     REGEX "^#define ORN_SETUP_STRINGS_GUID_TEXT ")
string(REGEX MATCH "[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+"
       ORN_EFI_STRINGS_GUID "${ORN_EFI_STRINGS_GUID_LINE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/resources/OrnSetupStringsGuid.h)
set(ORN_EFI_STRINGS ${ORN_EFI_OUT}/OrnSetup.hpk)
# The id header, which the driver layers include as "resources/OrnSetupStrings.h".
set(ORN_EFI_STRINGS_HEADER ${ORN_EFI_OUT}/include/resources/OrnSetupStrings.h)
file(MAKE_DIRECTORY ${ORN_EFI_OUT}/include/resources)
add_custom_command(OUTPUT ${ORN_EFI_STRINGS} ${ORN_EFI_STRINGS_HEADER}
  COMMAND ${ORN_HOST_STRC} ${ORN_EFI_STRINGS_SOURCE} -o ${ORN_EFI_STRINGS}
          -H ${ORN_EFI_STRINGS_HEADER} --package-list ${ORN_EFI_STRINGS_GUID}
  DEPENDS orn_host_tools ${ORN_HOST_STRC} ${ORN_EFI_STRINGS_SOURCE}
  COMMENT "Compiling the driver's strings ${ORN_EFI_STRINGS}"
  VERBATIM)
add_custom_target(orn_efi_strings DEPENDS ${ORN_EFI_STRINGS} ${ORN_EFI_STRINGS_HEADER})
add_library(orn_resources INTERFACE)
target_include_directories(orn_resources INTERFACE ${ORN_EFI_OUT}/include)
add_dependencies(orn_resources orn_efi_strings)
set(ORN_EFI_RESOURCES ${ORN_EFI_OUT}/OrnSetup.res)
file(WRITE ${ORN_EFI_OUT}/OrnSetup.rc.tmp "1 HII \"${ORN_EFI_STRINGS}\"\n")
configure_file(${ORN_EFI_OUT}/OrnSetup.rc.tmp ${ORN_EFI_OUT}/OrnSetup.rc COPYONLY)
# llvm-rc reads any argument that starts with a slash as an option (a build
# folder under /c... would read as /C, the code page), so it is given names
# relative to the output folder.
add_custom_command(OUTPUT ${ORN_EFI_RESOURCES}
  COMMAND ${ORN_EFI_RC} /nologo /FO OrnSetup.res OrnSetup.rc
  WORKING_DIRECTORY ${ORN_EFI_OUT}
  DEPENDS ${ORN_EFI_STRINGS} ${ORN_EFI_OUT}/OrnSetup.rc
  COMMENT "Building the driver's resources ${ORN_EFI_RESOURCES}"
  VERBATIM)
add_custom_target(orn_efi_driver_resources DEPENDS ${ORN_EFI_RESOURCES})
add_dependencies(OrnSetup orn_efi_driver_resources)
# lld-link takes the compiled resources as an input of its own.
target_link_options(OrnSetup PRIVATE ${ORN_EFI_RESOURCES})
set_property(TARGET OrnSetup APPEND PROPERTY LINK_DEPENDS ${ORN_EFI_RESOURCES})

# The engine's seed: the same description the default board compiles.
set(ORN_EFI_SETUP_DATA_SOURCE ${PROJECT_SOURCE_DIR}/sim/board/data/setup-data.txt)
set(ORN_EFI_SETUP_DATA ${ORN_EFI_OUT}/setup-data.bin)
add_custom_command(OUTPUT ${ORN_EFI_SETUP_DATA}
  COMMAND ${ORN_HOST_SETUPDATA} ${ORN_EFI_SETUP_DATA_SOURCE} -o ${ORN_EFI_SETUP_DATA}
  DEPENDS orn_host_tools ${ORN_HOST_SETUPDATA} ${ORN_EFI_SETUP_DATA_SOURCE}
  COMMENT "Compiling setup data ${ORN_EFI_SETUP_DATA}"
  VERBATIM)

# The launcher loads the driver from the volume by its file path, as the
# platform's dispatcher. The firmware's own dispatcher sees the volume too
# once its Firmware Volume 2 is installed and would start a second copy
# whenever something asks it to dispatch (OVMF's front page does): the
# driver file's dependency expression is FALSE (opcodes FALSE, END).
set(ORN_EFI_DEPEX ${ORN_EFI_OUT}/never.depex)
string(ASCII 7 8 ORN_EFI_DEPEX_BYTES)
file(WRITE ${ORN_EFI_DEPEX}.tmp "${ORN_EFI_DEPEX_BYTES}")
configure_file(${ORN_EFI_DEPEX}.tmp ${ORN_EFI_DEPEX} COPYONLY)

# The POST pictures (boot logo, text-view logo, 4K logo) are the default
# board's: a platform's files the driver looks for in every volume.
set(ORN_EFI_POST_IMAGES ${PROJECT_SOURCE_DIR}/sim/board/data)
set(ORN_EFI_POST_IMAGE_FILES ${ORN_EFI_POST_IMAGES}/logo.bmp ${ORN_EFI_POST_IMAGES}/text-logo.jpg
                             ${ORN_EFI_POST_IMAGES}/uhd-logo.jpg)

# The setup front end's fonts: the hosted board's font volume, built the same
# way and nested in the driver's (the launcher hands it to the firmware).
include(${PROJECT_SOURCE_DIR}/cmake/OrnFonts.cmake)
orn_board_fonts()
configure_file(${PROJECT_SOURCE_DIR}/sim/board/data/fonts.manifest.in ${ORN_EFI_OUT}/fonts.manifest
               @ONLY)
set(ORN_EFI_FONTS ${ORN_EFI_OUT}/fonts.fv)
add_custom_command(OUTPUT ${ORN_EFI_FONTS}
  COMMAND ${ORN_HOST_FVBUILD} ${ORN_EFI_OUT}/fonts.manifest -o ${ORN_EFI_FONTS}
  DEPENDS orn_host_tools ${ORN_HOST_FVBUILD} ${ORN_EFI_OUT}/fonts.manifest ${ORN_BOARD_LATIN_FONT}
          ${ORN_BOARD_BOLD_FONT} ${ORN_BOARD_CJK_FONT}
  COMMENT "Building the fonts' firmware volume ${ORN_EFI_FONTS}"
  VERBATIM)

# The front end's interface images: the hosted board draws them on request;
# here the host tool writes the same drawings into a file of the volume, from
# which the launcher's image-package service answers (the package is the one
# the front end loads, gui/controls/Control.cpp).
set(ORN_EFI_IMAGE_PACKAGE 5E1C0A77-2B9D-4C61-9A3E-710D42B86C15)
set(ORN_EFI_IMAGE_SET ${ORN_EFI_OUT}/images.set)
add_custom_command(OUTPUT ${ORN_EFI_IMAGE_SET}
  COMMAND ${ORN_HOST_IMAGESET} --package ${ORN_EFI_IMAGE_PACKAGE} -o ${ORN_EFI_IMAGE_SET}
  DEPENDS orn_host_tools ${ORN_HOST_IMAGESET}
  COMMENT "Writing the interface images ${ORN_EFI_IMAGE_SET}"
  VERBATIM)

# The manifest names the image by its generator expression, resolved when
# the build files are written.
set(ORN_EFI_DRIVER_IMAGE "$<TARGET_FILE:OrnSetup>")
set(ORN_EFI_DRIVER_DEPEX ${ORN_EFI_DEPEX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/volume.manifest.in ${ORN_EFI_OUT}/volume.manifest.genex
               @ONLY)
file(GENERATE OUTPUT ${ORN_EFI_OUT}/volume.manifest INPUT ${ORN_EFI_OUT}/volume.manifest.genex)
set(ORN_EFI_VOLUME ${ORN_EFI_OUT}/OrnSetup.fv)
add_custom_command(OUTPUT ${ORN_EFI_VOLUME}
  COMMAND ${ORN_HOST_FVBUILD} ${ORN_EFI_OUT}/volume.manifest -o ${ORN_EFI_VOLUME}
  DEPENDS orn_host_tools ${ORN_HOST_FVBUILD} OrnSetup ${ORN_EFI_SETUP_DATA} ${ORN_EFI_DEPEX}
          ${ORN_EFI_POST_IMAGE_FILES} ${ORN_EFI_FONTS} ${ORN_EFI_IMAGE_SET}
          ${ORN_EFI_OUT}/volume.manifest
  COMMENT "Building firmware volume ${ORN_EFI_VOLUME}"
  VERBATIM)
add_custom_target(orn_efi_volume ALL DEPENDS ${ORN_EFI_VOLUME})
add_dependencies(orn-efi-images orn_efi_volume)

include(${PROJECT_SOURCE_DIR}/tests/qemu/Tests.cmake)
