#include "platform/efi/launcher/NestedVolumes.h"

#include "engine/SupportLib.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DxeServices.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"

namespace {

DXE_SERVICES *FindDxeServices(VOID) {
  DXE_SERVICES *Services =
      static_cast<DXE_SERVICES *>(FindConfigTable(gST, &gEfiDxeServicesTableGuid));
  return Services != nullptr && Services->Hdr.Signature == DXE_SERVICES_SIGNATURE ? Services
                                                                                  : nullptr;
}

/// One nested volume: its image read out of File, copied into pages and produced.
EFI_STATUS InstallOne(DXE_SERVICES *Dxe, EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv, const EFI_GUID *File) {
  VOID *Image = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  EFI_STATUS Status = Fv->ReadSection(Fv, File, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, 0, &Image, &Size,
                                      &Authentication);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Pages: a volume's blocks are aligned as its header asks, and no header
  // asks for more than a page of a volume loaded from a file.
  EFI_PHYSICAL_ADDRESS Pages = 0;
  UINTN PageCount = (Size + 0xFFF) / 0x1000;
  Status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, PageCount, &Pages);
  if (!EFI_ERROR(Status)) {
    CopyMem(reinterpret_cast<VOID *>((UINTN)Pages), Image, Size);
    EFI_HANDLE Handle = nullptr;
    Status = Dxe->ProcessFirmwareVolume(reinterpret_cast<VOID *>((UINTN)Pages), Size, &Handle);
    if (EFI_ERROR(Status)) {
      gBS->FreePages(Pages, PageCount);
    }
    // The foundation's dispatcher watches every Firmware Volume 2 that
    // arrives and may have produced the nested volume from ours already.
    if (Status == EFI_ALREADY_STARTED) {
      Status = EFI_SUCCESS;
    }
  }
  FreeAndNull(&Image);
  return Status;
}

} // namespace

EFI_STATUS NestedVolumesInstall(EFI_HANDLE Volume, UINTN *Installed) {
  *Installed = 0;
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Volume, &gEfiFirmwareVolume2ProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DXE_SERVICES *Dxe = FindDxeServices();
  if (Dxe == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
  UINT64 Key[8] = {}; // the volume's own position record
  if (Fv->KeySize > sizeof(Key)) {
    return EFI_UNSUPPORTED;
  }
  for (;;) {
    EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
    EFI_GUID File;
    EFI_FV_FILE_ATTRIBUTES Attributes = 0;
    UINTN Size = 0;
    if (EFI_ERROR(Fv->GetNextFile(Fv, Key, &Type, &File, &Attributes, &Size))) {
      return EFI_SUCCESS;
    }
    Status = InstallOne(Dxe, Fv, &File);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    (*Installed)++;
  }
}
