# The efi build's tests: the images as the PE loader sees them, and boots of
# OVMF under qemu in which the launcher loads the driver from its firmware
# volume and calls the post-manager handshake. Included from
# platform/efi/Volume.cmake; run by `ctest --preset efi` (label qemu).
set(ORN_QEMU_DIR ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME qemu.ImagesLoadable
         COMMAND bash ${ORN_QEMU_DIR}/check-images.sh $<TARGET_FILE:OrnSetup> $<TARGET_FILE:OrnLauncher>)
# No key: POST times out into a boot attempt of OVMF's BootOrder.
add_test(NAME qemu.HandshakeTimesOutIntoBoot
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario timeout
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-timeout)
# DEL sent through QMP during POST reaches the setup request.
add_test(NAME qemu.DeleteKeyRequestsSetup
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --scenario setup-key
                 --launcher $<TARGET_FILE:OrnLauncher> --volume ${ORN_EFI_VOLUME}
                 --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-setup-key)
set_tests_properties(qemu.ImagesLoadable qemu.HandshakeTimesOutIntoBoot qemu.DeleteKeyRequestsSetup
                     PROPERTIES LABELS qemu)
set_tests_properties(qemu.HandshakeTimesOutIntoBoot qemu.DeleteKeyRequestsSetup
                     PROPERTIES TIMEOUT 240)
