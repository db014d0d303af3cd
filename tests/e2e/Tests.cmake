orn_test(e2e_board_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/BoardBootTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/BoardServicesRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/BootMenuTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PostScreenRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DriverHealthTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/HotkeyRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/SaveJournalRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/GuiSetupRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/AdvancedModeRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/ZoModeRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/MonitorPanelRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/SaveResetRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/LanguageMenuRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_board_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_board_tests orn-board)

orn_test(e2e_console_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/ConsoleRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_console_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_console_tests orn-board)

orn_test(e2e_driver_start_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DriverStartTest.cpp
  LIBS orn_driver orn_sim)
orn_test(e2e_post_client_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PostClientTest.cpp LIBS orn_sim)
target_compile_definitions(e2e_post_client_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_post_client_tests orn-board)

# Passwords and disk security on the board: stored hashes are built in the
# test with the platform's PBKDF2.
orn_test(e2e_password_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PasswordRunTest.cpp
  LIBS orn_sim orn_platform)
target_compile_definitions(e2e_password_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_password_tests orn-board)

# Legacy (CSM) boots from the state folder's legacy-bios.txt, and the end of
# the boot attempts.
orn_test(e2e_legacy_boot_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/LegacyBootRunTest.cpp
  LIBS orn_sim orn_platform)
target_compile_definitions(e2e_legacy_boot_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_legacy_boot_tests orn-board)

# The boot password prompt under the state folder's password-policy.txt.
orn_test(e2e_password_policy_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PasswordPolicyRunTest.cpp
  LIBS orn_sim orn_platform)
target_compile_definitions(e2e_password_policy_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_password_policy_tests orn-board)

# The password record against an OS tool (the state folder's os-tool.txt).
orn_test(e2e_password_lock_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PasswordLockRunTest.cpp
  LIBS orn_sim orn_platform)
target_compile_definitions(e2e_password_lock_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_password_lock_tests orn-board)

# A flash update boot of the board, with update images built in the test.
orn_test(e2e_flash_update_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/FlashUpdateBootRunTest.cpp
  LIBS orn_sim orn_fvbuild)
target_compile_definitions(e2e_flash_update_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_flash_update_tests orn-board)

# The flash utility's pages on the board: key scripts, screenshots and the
# core builder's images on the sticks.
orn_test(e2e_flash_utility_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/FlashUtilityRunTest.cpp
  LIBS orn_sim orn_fvbuild)
target_compile_definitions(e2e_flash_utility_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_flash_utility_tests orn-board)

# MyPinboard on the board: F3, pinning from the tree map, F4, the pins across
# Save & reset, Delete All.
orn_test(e2e_pinboard_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PinboardRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_pinboard_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_pinboard_tests orn-board)
# The start page, the Boot Order and BBS Menu pages and the Exit page on the
# board: key scripts, variable dumps and golden screenshots.
orn_test(e2e_start_pages_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/StartPageRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/BootPagesRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/ExitPageRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_start_pages_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_start_pages_tests orn-board)

# The O.C. Profile tool on the board: the Tool form's action, the state
# folder's profile callback, saves, loads, the report and the way out.
orn_test(e2e_oc_profile_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/OcProfileRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_oc_profile_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_oc_profile_tests orn-board)

# The board's on-screen keyboard (osk-window.txt) with setup's edit boxes.
orn_test(e2e_osk_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/OskRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_osk_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_osk_tests orn-board)
# The flash utility's internet road on the board: the network-stack question,
# the panels and the results, with network.txt's devices.
orn_test(e2e_net_update_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/NetUpdateRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_net_update_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_net_update_tests orn-board)

# The internet road end to end in a network namespace of the test's own, with
# dnsmasq and nginx there (tests/net/support/in-netns.sh); skips where no
# namespace can be made.
orn_netns_test(e2e_net_update_namespace_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/NetUpdateNamespaceRunTest.cpp
  LIBS orn_sim orn_fvbuild orn_test_net)
target_compile_definitions(e2e_net_update_namespace_tests PRIVATE
                           ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_net_update_namespace_tests orn-board)

# The flash utility's internet road over PPPoE: the board in a network
# namespace of its own behind the scripted access concentrator, with dnsmasq
# and nginx in the test's namespace (tests/net/support/in-netns.sh).
orn_netns_test(e2e_net_pppoe_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/NetPppoeRunTest.cpp
  LIBS orn_sim orn_fvbuild orn_test_net)
target_compile_definitions(e2e_net_pppoe_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_net_pppoe_tests orn-board)
# Another driver's SendForm of its own form set: Advanced Mode with that form
# set alone, keys and the pointer, a save over the reset, and the way back.
orn_test(e2e_send_form_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/SendFormRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_send_form_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_send_form_tests orn-board)
# A SendForm whose form set links into another package list's form set: the
# link opens that form set's form, its setting is saved, Esc comes back.
orn_test(e2e_linked_form_set_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/LinkedFormSetRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_linked_form_set_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_linked_form_set_tests orn-board)
# A SendForm left by keys through the start page: a tile's page, the way back
# and no pool block freed twice on the way.
orn_test(e2e_send_form_leave_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/SendFormLeaveRunTest.cpp
  LIBS orn_sim)
target_compile_definitions(e2e_send_form_leave_tests PRIVATE ORN_BOARD_EXE="$<TARGET_FILE:orn-board>")
add_dependencies(e2e_send_form_leave_tests orn-board)
