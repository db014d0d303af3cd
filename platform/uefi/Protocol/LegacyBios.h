/** @file
  The Legacy BIOS protocol of a compatibility support module (CSM) and the
  tables it hands out: the BBS table of boot devices and the HDD information
  of the IDE/SATA controllers. Layouts and values are those of the CSM
  specification; both tables are packed.
**/
#pragma once

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/UefiSpec.h"

// BBS device types.
#define BBS_FLOPPY 0x01
#define BBS_HARDDISK 0x02
#define BBS_CDROM 0x03
#define BBS_PCMCIA 0x04
#define BBS_USB 0x05
#define BBS_EMBED_NETWORK 0x06
#define BBS_BEV_DEVICE 0x80
#define BBS_UNKNOWN 0xFF

// BBS boot priorities: 0 and upward are the boot order.
#define BBS_DO_NOT_BOOT_FROM 0xFFFC
#define BBS_LOWEST_PRIORITY 0xFFFD
#define BBS_UNPRIORITIZED_ENTRY 0xFFFE
#define BBS_IGNORE_ENTRY 0xFFFF

#pragma pack(push, 1)

/// One boot device of the BBS table (69 bytes).
typedef struct {
  UINT16 BootPriority;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8 Class;
  UINT8 SubClass;
  UINT16 MfgStringOffset;
  UINT16 MfgStringSegment;
  UINT16 DeviceType;
  UINT16 StatusFlags;
  UINT16 BootHandlerOffset;
  UINT16 BootHandlerSegment;
  UINT16 DescStringOffset;
  UINT16 DescStringSegment;
  UINT32 InitPerReserved;
  UINT32 AdditionalIrq13Handler;
  UINT32 AdditionalIrq18Handler;
  UINT32 AdditionalIrq19Handler;
  UINT32 AdditionalIrq40Handler;
  UINT8 AssignedDriveNumber;
  UINT32 AdditionalIrq41Handler;
  UINT32 AdditionalIrq46Handler;
  UINT32 IBV1; ///< low half of the device's UEFI handle
  UINT32 IBV2; ///< high half
} BBS_TABLE;

/// One IDE channel's devices (1045 bytes): master's IDENTIFY block first.
typedef struct {
  UINT16 Status;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT16 CommandBaseAddress;
  UINT16 ControlBaseAddress;
  UINT16 BusMasterAddress;
  UINT8 HddIrq;
  UINT16 IdentifyDrive[2][256];
} HDD_INFO;

#pragma pack(pop)

static_assert(sizeof(BBS_TABLE) == 69, "a BBS table entry is 69 bytes");
static_assert(sizeof(HDD_INFO) == 1045, "an HDD information record is 1045 bytes");

/// The UEFI handle a BBS entry's two vendor words hold.
inline EFI_HANDLE BbsEntryHandle(const BBS_TABLE *Entry) {
  return (EFI_HANDLE)(UINTN)(((UINT64)Entry->IBV2 << 32) | Entry->IBV1);
}

typedef struct _EFI_LEGACY_BIOS_PROTOCOL EFI_LEGACY_BIOS_PROTOCOL;

/// Members this system never calls keep their slots with a generic shape.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_UNUSED)(IN EFI_LEGACY_BIOS_PROTOCOL *This);

typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_BOOT)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                 IN BBS_BBS_DEVICE_PATH *BootOption,
                                                 IN UINT32 LoadOptionsSize, IN VOID *LoadOptions);

typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_GET_BBS_INFO)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                         OUT UINT16 *HddCount,
                                                         OUT HDD_INFO **HddInfo,
                                                         OUT UINT16 *BbsCount,
                                                         OUT BBS_TABLE **BbsTable);

struct _EFI_LEGACY_BIOS_PROTOCOL {
  EFI_LEGACY_BIOS_UNUSED Int86;
  EFI_LEGACY_BIOS_UNUSED FarCall86;
  EFI_LEGACY_BIOS_UNUSED CheckPciRom;
  EFI_LEGACY_BIOS_UNUSED InstallPciRom;
  EFI_LEGACY_BIOS_BOOT LegacyBoot;
  EFI_LEGACY_BIOS_UNUSED UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
  EFI_LEGACY_BIOS_UNUSED ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_UNUSED PrepareToBootEfi;
  EFI_LEGACY_BIOS_UNUSED GetLegacyRegion;
  EFI_LEGACY_BIOS_UNUSED CopyLegacyRegion;
  EFI_LEGACY_BIOS_UNUSED BootUnconventionalDevice;
};

inline EFI_GUID gEfiLegacyBiosProtocolGuid = {
    0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};
