// The entry point of an EFI image of this project. The build compiles this file
// into each image and names the image's own entry in ORN_IMAGE_MAIN; images that
// stay loaded after a successful entry (drivers) set ORN_IMAGE_RESIDENT.
#include "platform/efi/Runtime.h"
#include "platform/uefi/UefiSpec.h"

#ifndef ORN_IMAGE_MAIN
#error "ORN_IMAGE_MAIN names the image's entry function"
#endif
#ifndef ORN_IMAGE_RESIDENT
#define ORN_IMAGE_RESIDENT 0
#endif

EFI_STATUS EFIAPI ORN_IMAGE_MAIN(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

extern "C" EFI_STATUS EFIAPI OrnEfiImageEntry(IN EFI_HANDLE ImageHandle,
                                              IN EFI_SYSTEM_TABLE *SystemTable) {
  EfiRunConstructors();
  EFI_STATUS Status = ORN_IMAGE_MAIN(ImageHandle, SystemTable);
  // The firmware unloads an application when it returns, and a driver whose
  // entry failed: their statics end here. A resident driver keeps them.
  if (!ORN_IMAGE_RESIDENT || EFI_ERROR(Status)) {
    EfiRunExitHandlers();
  }
  return Status;
}
