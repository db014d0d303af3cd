# The efi build's tests: the images as the PE loader sees them, and a boot of
# OVMF under qemu that loads the driver through the launcher. Included from
# platform/efi/CMakeLists.txt; run by `ctest --preset efi` (label qemu).
set(ORN_QEMU_DIR ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME qemu.ImagesLoadable
         COMMAND bash ${ORN_QEMU_DIR}/check-images.sh $<TARGET_FILE:OrnSetup> $<TARGET_FILE:OrnLauncher>)
add_test(NAME qemu.OvmfStartsDriver
         COMMAND bash ${ORN_QEMU_DIR}/run-ovmf.sh --launcher $<TARGET_FILE:OrnLauncher>
                 --driver $<TARGET_FILE:OrnSetup> --work ${CMAKE_CURRENT_BINARY_DIR}/qemu-run)
set_tests_properties(qemu.ImagesLoadable qemu.OvmfStartsDriver PROPERTIES LABELS qemu)
set_tests_properties(qemu.OvmfStartsDriver PROPERTIES TIMEOUT 240)
