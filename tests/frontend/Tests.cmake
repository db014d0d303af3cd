# The front end's board services: board information and memory read-outs,
# fan profiles and their register writers, the maker's hooks and the setup
# services.
orn_test(frontend_board_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BoardInfoTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/MemoryInfoTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/FanTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/MakerHooksTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/SetupServicesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/ZoModeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BoardImagesTest.cpp
  LIBS orn_frontend orn_sim orn_setupdata orn_fvbuild)

# The front end: page trees, style tables and their check, the widget
# factory and the page switch, over the framework on the hosted screen.
orn_test(frontend_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/LayoutNodeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/StyleTableTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/WidgetFactoryTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/PageDisplayTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/NodeStateTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/DisplayValuesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/PageScreenTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BridgeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/AdvancedModeTest.cpp
  LIBS orn_frontend orn_gui orn_boot orn_engine orn_sim orn_fvbuild orn_strc orn_setupdata
       orn_vfrc)
# The string sources of the driver's package list, '|' between them: the
# templates' text ids are checked against them.
get_property(ORN_FRONTEND_STRINGS_SOURCE GLOBAL PROPERTY ORN_SETUP_STRINGS_SOURCE)
string(REPLACE ";" "|" ORN_FRONTEND_STRINGS_SOURCE "${ORN_FRONTEND_STRINGS_SOURCE}")
target_compile_definitions(frontend_tests PRIVATE
                           ORN_SETUP_STRINGS_SOURCE_FILE="${ORN_FRONTEND_STRINGS_SOURCE}")
target_compile_options(frontend_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_tests PRIVATE -fno-sanitize=vptr)
endif()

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

# Setup's own popups (password dialog, date and time, language) over a real
# engine and the hosted clock and variable store.
orn_test(frontend_popup_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/SetupPopupsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/GfxTest.cpp
  LIBS orn_driver orn_sim orn_setupdata orn_fvbuild)
target_compile_options(frontend_popup_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_popup_tests PRIVATE -fno-sanitize=vptr)
endif()

# The save and boot pages: the boot-order merge, the boot option kinds, the
# start page's order, the change list and the last-modified log.
orn_test(frontend_save_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BootOrderMergeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BootClassifyTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/SaveRecordsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BootMenuPopupTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/BootPagesTest.cpp
  LIBS orn_driver orn_sim orn_setupdata orn_fvbuild orn_vfrc)
target_compile_definitions(frontend_save_tests PRIVATE
  ORN_BOARD_SETUP_DATA="${CMAKE_SOURCE_DIR}/sim/board/data/setup-data.txt")
target_compile_options(frontend_save_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_save_tests PRIVATE -fno-sanitize=vptr)
endif()

# File access on hosted volumes with USB, SATA and CD-ROM device paths, and
# the flash utility's path moves, lines and image reads.
orn_test(frontend_usb_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frontend/UsbFilesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frontend/FlashUtilityTest.cpp
  LIBS orn_frontend orn_sim)
target_compile_options(frontend_usb_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_usb_tests PRIVATE -fno-sanitize=vptr)
endif()

# F12's screen capture onto hosted sticks.
orn_test(frontend_capture_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frontend/ScreenCaptureTest.cpp
  LIBS orn_frontend orn_sim)
target_compile_options(frontend_capture_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_capture_tests PRIVATE -fno-sanitize=vptr)
endif()

# MyPinboard over the board's forms: the pins and their variables, the page's
# lists and tree maps, and the pinned-controls form.
orn_test(frontend_pinboard_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frontend/PinboardTest.cpp
  LIBS orn_frontend orn_gui orn_boot orn_engine orn_sim orn_fvbuild orn_strc orn_setupdata
       orn_vfrc)
target_compile_options(frontend_pinboard_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_pinboard_tests PRIVATE -fno-sanitize=vptr)
endif()

# The on-screen keyboard bridge over the board's keyboard stand-in.
orn_test(frontend_osk_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frontend/OskBridgeTest.cpp
  LIBS orn_frontend orn_gui orn_engine orn_sim)
target_compile_options(frontend_osk_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_osk_tests PRIVATE -fno-sanitize=vptr)
endif()

# The O.C. Profile tool's answers, names, report and saves over hosted volumes.
orn_test(frontend_ocprofile_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frontend/OcProfileTest.cpp
  LIBS orn_driver orn_sim)
target_compile_options(frontend_ocprofile_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_ocprofile_tests PRIVATE -fno-sanitize=vptr)
endif()

# The network road's steps against recording fakes of the client's interfaces.
orn_test(frontend_netpages_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frontend/NetPagesTest.cpp
  LIBS orn_frontend orn_sim)
target_compile_options(frontend_netpages_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(frontend_netpages_tests PRIVATE -fno-sanitize=vptr)
endif()
