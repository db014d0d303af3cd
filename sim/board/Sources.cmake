list(APPEND ORN_SIM_SOURCES board/HardwareModel.cpp board/DefaultBoard.cpp board/LegacyBios.cpp
     board/Rng.cpp board/AtaSecurity.cpp board/Acpi.cpp)

# The default board's firmware volume, built at build time by the tools: the
# setup data is compiled, the manifest configured beside it (fvbuild reads
# paths relative to the manifest), and the volume built into the build tree.
set(ORN_BOARD_DATA ${CMAKE_CURRENT_SOURCE_DIR}/board/data)
set(ORN_BOARD_OUT ${CMAKE_BINARY_DIR}/board)
set(ORN_BOARD_FV ${ORN_BOARD_OUT}/board.fv)
orn_setup_data(OUTPUT ${ORN_BOARD_OUT}/setup-data.bin DESCRIPTION ${ORN_BOARD_DATA}/setup-data.txt)
configure_file(${ORN_BOARD_DATA}/board.manifest.in ${ORN_BOARD_OUT}/board.manifest @ONLY)
orn_firmware_volume(OUTPUT ${ORN_BOARD_FV}
  MANIFEST ${ORN_BOARD_OUT}/board.manifest
  DEPENDS ${ORN_BOARD_OUT}/setup-data.bin ${ORN_BOARD_DATA}/orn-setup.image
          ${ORN_BOARD_DATA}/board-id.txt)
add_custom_target(orn_board_fv DEPENDS ${ORN_BOARD_FV})
set_property(SOURCE board/DefaultBoard.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             ORN_BOARD_FV_PATH="${ORN_BOARD_FV}")
# orn_sim is made after the folders' lists are read.
cmake_language(DEFER CALL add_dependencies orn_sim orn_board_fv)
include(board/forms/Forms.cmake)
