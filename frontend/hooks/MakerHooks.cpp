/*
 * Runs small board-specific steps at fixed points of boot and setup. Apart from the CMOS and logo
 * hooks, each hook first looks for what it needs, such as a protocol, a variable or a CPU
 * signature, and returns EFI_SUCCESS without acting when that is absent, so it can stay in the
 * table on boards it does not apply to. The hooks do not call one another. The one state kept here
 * between calls is the array of AmdSetup copies, filled by the three family hooks through
 * KeepAmdSetupCopy and released by MakerHooksCleanup.
 */
#include "frontend/hooks/MakerHooks.h"

#include "boot/bootmgr/BootOptions.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "engine/HiiHelpers.h"
#include "engine/vars/VariableCache.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/services/SetupServices.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/ResetRequest.h"

namespace {

constexpr UINTN kBoardItemControlSize = 29;
constexpr UINTN kUhdLogoEnableByte = 7;
constexpr UINTN kAmdSetupSize = 1553;

EFI_GUID mAmdSetupGuid = {
    0x3A997502, 0x647A, 0x4C82, {0x99, 0x8E, 0x52, 0xEF, 0x94, 0x86, 0xA2, 0x47}};

/// The copies the CPU-family hooks keep, one per family; nothing reads them.
VOID *mAmdSetupCopies[3] = {};

BOOLEAN CpuIs(UINT32 Wanted) {
  // Both start at 0, so a read that fills in nothing matches no family.
  UINT32 Signature = 0, Package = 0;
  BoardReadCpuSignature(&Signature, &Package);
  return Signature == Wanted && Package == 2;
}

VOID KeepAmdSetupCopy(UINTN Family, UINT32 Signature) {
  if (!CpuIs(Signature)) {
    return;
  }
  UINTN Index = 0;
  if (EFI_ERROR(VarTableFindByName(u"AmdSetup", &mAmdSetupGuid, &Index))) {
    return;
  }
  UINTN Size = 0;
  // The old copy goes before the slot is refilled, so parsing the forms again does not leak it.
  // Family indexes the array unchecked and must be 0 to 2.
  FreeAndNull(&mAmdSetupCopies[Family]);
  mAmdSetupCopies[Family] = VarCacheCopyVariable(Index, &Size);
}

// With byte 7 of "SIBoardItemControl" clear, a BMP with its whole header
// becomes the black image: every byte after the header is cleared. The
// board's large-screen logo in another format is the logo row's to draw.
BOOLEAN BlankBmpWhenEnabled(UINT8 *Image, UINTN Size) {
  UINT8 Control[kBoardItemControlSize] = {};
  UINTN ControlSize = sizeof(Control);
  // ControlSize comes back as the variable's real size; byte 7 counts only when at least 8 bytes
  // were read. A variable longer than the 29-byte buffer makes the call fail, which also means no
  // blanking.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"),
                                 &gOrnBoardItemControlGuid, nullptr, &ControlSize, Control)) ||
      ControlSize <= kUhdLogoEnableByte || Control[kUhdLogoEnableByte] != 0) {
    return FALSE;
  }
  if (Image == nullptr || Size < UHD_BLANK_BMP_HEADER_SIZE || Image[0] != 'B' || Image[1] != 'M') {
    return FALSE;
  }
  // The size test above keeps this subtraction from wrapping: 54 bytes clear nothing, 1000 bytes
  // clear 946.
  ZeroMem(Image + UHD_BLANK_BMP_HEADER_SIZE, Size - UHD_BLANK_BMP_HEADER_SIZE);
  return TRUE;
}

} // namespace

EFI_STATUS EFIAPI HookPendingReset(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gResetRequestProtocolGuid, nullptr, &Interface)) ||
      Interface == nullptr) {
    return EFI_SUCCESS;
  }
  auto *Request = static_cast<RESET_REQUEST_PROTOCOL *>(Interface);
  if (Request->Pending == 0) {
    return EFI_SUCCESS;
  }
  // Cleared first: the request is for one reset, not for every boot after it.
  Request->Pending = 0;
  gRT->ResetSystem((EFI_RESET_TYPE)Request->ResetType, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookDrawUhdLogo(VOID) {
  PostDrawUhdImage(BlankBmpWhenEnabled);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookLegacyBootCurrent(VOID) {
  if (EFI_ERROR(BootLocateLegacyBios()) || gLegacyBios == nullptr ||
      gLegacyBios->GetBbsInfo == nullptr) {
    return EFI_SUCCESS;
  }
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *Hdd = nullptr;
  BBS_TABLE *Bbs = nullptr;
  if (EFI_ERROR(gLegacyBios->GetBbsInfo(gLegacyBios, &HddCount, &Hdd, &BbsCount, &Bbs))) {
    return EFI_SUCCESS;
  }
  UINT16 Current = 0;
  UINTN Size = sizeof(Current);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid,
                                 nullptr, &Size, &Current)) ||
      Size != sizeof(Current)) {
    return EFI_SUCCESS;
  }
  BOOT_OPTION *Option = BootFindOption(Current);
  if (Option == nullptr || Option->DevicePath == nullptr) {
    return EFI_SUCCESS;
  }
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Option->DevicePath);
  if (Path->Type != BBS_DEVICE_PATH || Path->SubType != BBS_BBS_DP) {
    return EFI_SUCCESS;
  }
  // Try starts at 1 because the boot this hook follows has already used one device. A DeviceCount
  // of 3 gives two more attempts, and 0 or 1 gives none.
  for (UINT16 Try = 1; Try < Option->DeviceCount; Try++) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &Interface)) ||
        Interface == nullptr) {
      break;
    }
    auto *Legacy = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(Interface);
    Legacy->LegacyBoot(Legacy, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Path), 0, nullptr);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearCmosFlagOnExit(VOID) {
  // The index port must be written first, since it selects the register for both the read and the
  // write-back. A value of 0x83 is written back as 0x81, with the other bits kept.
  IoWrite8(CMOS_EXT_INDEX_PORT, CMOS_SETUP_FLAG_REGISTER);
  UINT8 Value = IoRead8(CMOS_EXT_DATA_PORT);
  IoWrite8(CMOS_EXT_DATA_PORT, Value & (UINT8)~CMOS_SETUP_FLAG_BIT);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyReadAmdSetup(VOID) {
  if (!CpuIs(0x870F00)) {
    return EFI_SUCCESS;
  }
  VOID *Data = MemAlloc(kAmdSetupSize);
  if (Data == nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Size = kAmdSetupSize;
  (VOID) gRT->GetVariable(const_cast<CHAR16 *>(u"AmdSetup"), &mAmdSetupGuid, nullptr, &Size, Data);
  FreeAndNull(&Data);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyAmdSetupA(VOID) {
  KeepAmdSetupCopy(0, 0x800F00);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyAmdSetupB(VOID) {
  KeepAmdSetupCopy(1, 0x810F00);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyAmdSetupC(VOID) {
  KeepAmdSetupCopy(2, 0x870F00);
  return EFI_SUCCESS;
}

VOID MakerHooksCleanup(VOID) {
  // Iterating by reference lets FreeAndNull clear the array's own slots, so a second clean-up
  // finds them null.
  for (VOID *&Copy : mAmdSetupCopies) {
    FreeAndNull(&Copy);
  }
}
