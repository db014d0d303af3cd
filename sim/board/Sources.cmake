list(APPEND ORN_SIM_SOURCES board/HardwareModel.cpp board/DefaultBoard.cpp board/LegacyBios.cpp
     board/Rng.cpp board/AtaSecurity.cpp board/PostClient.cpp board/Acpi.cpp board/Defaults.cpp board/DriverHealth.cpp
     board/PasswordPolicy.cpp board/OsTool.cpp board/PciIo.cpp board/BoardDevices.cpp
     board/ImagePackageService.cpp board/ControlImages.cpp board/FlashDriver.cpp board/Decompress.cpp board/OskWindow.cpp
     board/BoardServices.cpp
     board/OcProfileDriver.cpp)

# The default board's firmware volume, built at build time by the tools: the
# setup data is compiled, the manifest configured beside it (fvbuild reads
# paths relative to the manifest), and the volume built into the build tree.
set(ORN_BOARD_DATA ${CMAKE_CURRENT_SOURCE_DIR}/board/data)
set(ORN_BOARD_OUT ${CMAKE_BINARY_DIR}/board)
set(ORN_BOARD_FV ${ORN_BOARD_OUT}/board.fv)
orn_setup_data(OUTPUT ${ORN_BOARD_OUT}/setup-data.bin DESCRIPTION ${ORN_BOARD_DATA}/setup-data.txt)
# The driver's own package list (resources/) rides in its firmware file.
get_property(ORN_BOARD_STRINGS_LIST GLOBAL PROPERTY ORN_SETUP_STRINGS_LIST)
# The front end's fonts: their volume is built once and nested in the board's.
include(${PROJECT_SOURCE_DIR}/cmake/OrnFonts.cmake)
orn_board_fonts()
configure_file(${ORN_BOARD_DATA}/fonts.manifest.in ${ORN_BOARD_OUT}/fonts.manifest @ONLY)
orn_firmware_volume(OUTPUT ${ORN_BOARD_OUT}/fonts.fv
  MANIFEST ${ORN_BOARD_OUT}/fonts.manifest
  DEPENDS ${ORN_BOARD_LATIN_FONT} ${ORN_BOARD_BOLD_FONT} ${ORN_BOARD_CJK_FONT})
# Two volumes from one manifest: the board's, with the EFI shell's file, and
# the variant's without it (orn-board --no-efi-shell).
set(ORN_BOARD_FV_WITHOUT_SHELL ${ORN_BOARD_OUT}/board-without-shell.fv)
set(ORN_BOARD_SHELL_FILE "# The EFI shell (boot/post's gOrnShellFileGuid).
file C57AD6B7-0515-40A8-9D21-551652854E37 application
  section pe32 ${ORN_BOARD_DATA}/efi-shell.image
  section ui \"Shell\"
")
configure_file(${ORN_BOARD_DATA}/board.manifest.in ${ORN_BOARD_OUT}/board.manifest @ONLY)
set(ORN_BOARD_SHELL_FILE "")
configure_file(${ORN_BOARD_DATA}/board.manifest.in ${ORN_BOARD_OUT}/board-without-shell.manifest
               @ONLY)
set(ORN_BOARD_FV_DEPENDS ${ORN_BOARD_OUT}/setup-data.bin ${ORN_BOARD_DATA}/orn-setup.image
    ${ORN_BOARD_DATA}/board-id.txt ${ORN_BOARD_DATA}/logo.bmp
    ${ORN_BOARD_DATA}/text-logo.jpg ${ORN_BOARD_DATA}/uhd-logo.jpg
    ${ORN_BOARD_DATA}/badge-1.bmp ${ORN_BOARD_DATA}/badge-2.jpg
    ${ORN_BOARD_STRINGS_LIST} ${ORN_BOARD_OUT}/fonts.fv
    ${ORN_BOARD_OUT}/boot-recovery.hpk ${ORN_BOARD_OUT}/network-stack.hpk)
orn_firmware_volume(OUTPUT ${ORN_BOARD_FV}
  MANIFEST ${ORN_BOARD_OUT}/board.manifest
  DEPENDS ${ORN_BOARD_FV_DEPENDS} ${ORN_BOARD_DATA}/efi-shell.image)
orn_firmware_volume(OUTPUT ${ORN_BOARD_FV_WITHOUT_SHELL}
  MANIFEST ${ORN_BOARD_OUT}/board-without-shell.manifest
  DEPENDS ${ORN_BOARD_FV_DEPENDS})
# The firmware's default stores (StdDefaults, MfgDefaults), NVAR images.
orn_nvar_image(OUTPUT ${ORN_BOARD_OUT}/std-defaults.nvar
  DESCRIPTION ${ORN_BOARD_DATA}/defaults/StdDefaults.txt)
orn_nvar_image(OUTPUT ${ORN_BOARD_OUT}/mfg-defaults.nvar
  DESCRIPTION ${ORN_BOARD_DATA}/defaults/MfgDefaults.txt)
add_custom_target(orn_board_fv DEPENDS ${ORN_BOARD_FV} ${ORN_BOARD_FV_WITHOUT_SHELL}
                                       ${ORN_BOARD_OUT}/std-defaults.nvar
                                       ${ORN_BOARD_OUT}/mfg-defaults.nvar)
add_dependencies(orn_board_fv orn_setup_strings)
set_property(SOURCE board/DefaultBoard.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             ORN_BOARD_FV_PATH="${ORN_BOARD_FV}"
             ORN_BOARD_FV_WITHOUT_SHELL_PATH="${ORN_BOARD_FV_WITHOUT_SHELL}" ORN_BOARD_DEFAULTS_DIR="${ORN_BOARD_OUT}")
# orn_sim is made after the folders' lists are read.
cmake_language(DEFER CALL add_dependencies orn_sim orn_board_fv)
include(board/forms/Forms.cmake)
