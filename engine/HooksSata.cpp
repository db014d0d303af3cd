#include "engine/HooksSata.h"

#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

// The device list belongs to another driver; a list that loops must not hold
// the reset up forever.
static const UINTN mMaxDevicesPerBus = 256;

/// The drive supports Software Settings Preservation and has it on.
static BOOLEAN SataKeepsSettings(const UINT8 *Device) {
  if (ByteLoadU16(Device + ATA_DEVICE_PORT_OFFSET) == 0xFFFF ||
      (Device[ATA_DEVICE_FLAGS_OFFSET] & ATA_DEVICE_FLAG_PRESENT) == 0) {
    return FALSE;
  }
  UINT16 Features = ByteLoadU16(Device + ATA_DEVICE_FEATURES_OFFSET);
  return (Features & ATA_FEATURE_SSP_SUPPORTED) != 0 && (Features & ATA_FEATURE_SSP_DISABLED) == 0;
}

static VOID SataDisableOnBus(VOID *Interface) {
  VOID *const *Fields = (VOID *const *)Interface;
  ATA_BUS_NON_DATA_COMMAND Command =
      reinterpret_cast<ATA_BUS_NON_DATA_COMMAND>(Fields[ATA_BUS_NON_DATA_COMMAND_FIELD]);
  UINT8 *Device = (UINT8 *)Fields[ATA_BUS_DEVICE_LIST_FIELD];
  for (UINTN Count = 0; Device != nullptr && Count < mMaxDevicesPerBus; Count++) {
    if (Command != nullptr && SataKeepsSettings(Device)) {
      // Data buffer (bytes 0-7) and its length (8-11) stay zero: no data phase.
      UINT8 Record[ATA_COMMAND_RECORD_SIZE];
      ZeroMem(Record, sizeof(Record));
      Record[ATA_COMMAND_FEATURES_OFFSET] = ATA_SET_FEATURES_DISABLE_SATA;
      Record[ATA_COMMAND_COUNT_OFFSET] = ATA_SATA_FEATURE_SSP;
      Record[ATA_COMMAND_OPCODE_OFFSET] = ATA_CMD_SET_FEATURES;
      Command(Device, Record);
    }
    VOID *Next;
    CopyMem(&Next, Device + ATA_DEVICE_NEXT_OFFSET, sizeof(Next));
    Device = (UINT8 *)Next;
  }
}

EFI_STATUS EFIAPI SataDisableSettingsPreservation(VOID) {
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gOrnAtaBusProtocolGuid, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The platform's step counts buses in a byte.
  UINTN Buses = HandleCount < 255 ? HandleCount : 255;
  for (UINTN Index = 0; Index < Buses; Index++) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gOrnAtaBusProtocolGuid, &Interface)) &&
        Interface != nullptr) {
      SataDisableOnBus(Interface);
    }
  }
  if (Handles != nullptr) {
    gBS->FreePool(Handles);
  }
  return EFI_SUCCESS;
}
