# The efi build's tests: the images as the PE loader sees them, and boots of
# OVMF under qemu in which the launcher loads the driver from its firmware
# volume and calls the post-manager handshake. Included from
# platform/efi/Volume.cmake; run by `ctest --preset efi` (label qemu).
set(ORN_QEMU_DIR ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME qemu.ImagesLoadable
         COMMAND bash ${ORN_QEMU_DIR}/check-images.sh $<TARGET_FILE:OrnSetup> $<TARGET_FILE:OrnLauncher>)
# A new machine: the POST text view with its logo and the sign-on line; no
# key: POST times out into a boot attempt of OVMF's BootOrder.
add_test(NAME qemu.HandshakeTimesOutIntoBoot
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario timeout
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-timeout)
# Quiet boot: the boot logo; DEL sent through QMP during POST reaches the
# setup request, and setup's screen is the hosted board's at the same moment.
add_test(NAME qemu.DeleteKeyOpensTheGraphicalSetup
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario setup-key
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --board ${ORN_HOST_BOARD}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-setup-key)
# Quiet boot: Tab sent through QMP during POST gives the POST text view, with
# its small logo and the sign-on line, in place of the boot logo.
add_test(NAME qemu.TabShowsTheTextViewWithTheSignOn
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario tab
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-tab)
# A user password: three wrong ones typed at the sign-on's prompt stop the
# machine with the box on the screen; the right one typed then opens nothing.
add_test(NAME qemu.ThreeWrongPasswordsStopTheMachine
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario password-halt
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-password-halt)
# The graphics kit on OVMF's screen: the check scene (shapes, a blur, text in
# the built-in font read through OVMF's volumes, a PNG and a JPEG) against the
# hosted build's frame, and the decoders' checksums against the hosted build's.
add_test(NAME qemu.KitSceneMatchesTheHostedFrame
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario kit
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-kit)
# No key: the boot attempt of OVMF's front page sends its form set to the
# driver's SendForm; Advanced Mode shows it, and Down moves through its rows.
add_test(NAME qemu.OvmfFrontPageShowsInAdvancedMode
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario front-page
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-front-page)
# A USB mouse: QMP's movement takes setup's cursor onto the top bar's Hot Keys
# button and a click there opens the hot keys' help, as on the hosted board.
add_test(NAME qemu.MouseMovesTheCursorAndClicksInSetup
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario pointer
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --board ${ORN_HOST_BOARD}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-pointer)
# A USB tablet: QMP's absolute position puts setup's cursor on the same
# button, and the click opens the same help.
add_test(NAME qemu.TabletPutsTheCursorAndClicksInSetup
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario tablet
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --board ${ORN_HOST_BOARD}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-tablet)
# The way out of OVMF's front page by keys: Esc and Ok give the start page,
# and its Boot Order tile opens its page without a processor exception.
add_test(NAME qemu.LeavingTheFrontPageForTheStartPageTileShowsItsPage
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario front-page-tile
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-front-page-tile)
set(ORN_QEMU_BOOTS qemu.KitSceneMatchesTheHostedFrame qemu.HandshakeTimesOutIntoBoot qemu.DeleteKeyOpensTheGraphicalSetup
                   qemu.TabShowsTheTextViewWithTheSignOn qemu.ThreeWrongPasswordsStopTheMachine
                   qemu.OvmfFrontPageShowsInAdvancedMode
                   qemu.MouseMovesTheCursorAndClicksInSetup
                   qemu.TabletPutsTheCursorAndClicksInSetup
                   qemu.LeavingTheFrontPageForTheStartPageTileShowsItsPage)
set_tests_properties(qemu.ImagesLoadable ${ORN_QEMU_BOOTS} PROPERTIES LABELS qemu)
set_tests_properties(${ORN_QEMU_BOOTS} PROPERTIES TIMEOUT 240)
# OVMF's front page links into form sets it does not hand over: Enter on
# "Device Manager" opens that form set's form, found in the HII database, and
# Esc comes back to the front page.
add_test(NAME qemu.OvmfDeviceManagerOpensFromTheFrontPage
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario linked-form-set
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-linked-form-set)
set_tests_properties(qemu.OvmfDeviceManagerOpensFromTheFrontPage PROPERTIES LABELS qemu TIMEOUT 240)
# A setting changed in OVMF's own forms is kept across a reset: the initiator
# name typed into Device Manager's "iSCSI Configuration", saved by F10 and Ok,
# which reset the machine on the same flash; the launcher logs OVMF's I_NAME
# holding it, and the form shows it again. (OVMF Platform Configuration's
# driver refuses every request for the varstore its form declares, so its
# resolution cannot be the setting.)
add_test(NAME qemu.OvmfKeepsASettingChangedInItsFormsAcrossAReset
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario front-page-setting
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-front-page-setting)
set_tests_properties(qemu.OvmfKeepsASettingChangedInItsFormsAcrossAReset PROPERTIES LABELS qemu
                     TIMEOUT 240)
# OVMF's Boot Maintenance Manager from its front page: its main form, which
# its driver fills when it opens, and its "Boot Options" form's way back.
add_test(NAME qemu.OvmfBootMaintenanceManagerOpensItsMainForm
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario boot-maintenance
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-boot-maintenance)
set_tests_properties(qemu.OvmfBootMaintenanceManagerOpensItsMainForm PROPERTIES LABELS qemu
                     TIMEOUT 240)
