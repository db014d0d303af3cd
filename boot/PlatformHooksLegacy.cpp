/** @file
  Platform hook rows of the CSM and the legacy region: copies of the RSDP and
  SMBIOS entry point placed in E0000-FFFFF for the OS, clearing the RSDP
  copy before a legacy boot, and keeping Setup's CSM bytes in line with the
  Secure Boot and forced-CSM policy when setup saves.
**/
#include "boot/PlatformHooks.h"

#include "boot/PlatformHooksInternal.h"
#include "engine/vars/Save.h"
#include "engine/SupportLib.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/TableCopy.h"

#define RSDP_COPY_SIZE 36
#define RSDP_V1_SIZE 20
// Offset 15 follows the 8-byte signature, the checksum byte and the 6-byte OEM ID.
#define RSDP_REVISION_OFFSET 15
#define SMBIOS_ENTRY_COPY_SIZE 31
#define TABLE_COPY_ALIGNMENT 16
#define CSM_MODE_LEGACY 1
#define CSM_MODE_UEFI_ONLY 2

UINT8 gSetupCsmMode = 0;
UINT8 gForceCsm = 0;
UINT64 gTableCopyAddress = 0;
UINT64 gTableCopySize = 0;
UINT64 gLegacyMtrrSave[4] = {0, 0, 0, 0};

// The fixed-range MTRRs of E0000-FFFFF, in the order they are saved and set.
static const UINT32 mLegacyMtrrs[4] = {0x26E, 0x26F, 0x26C, 0x26D};
static const CHAR8 mIfeRecord[5] = {'I', 'F', 'E', '$', 0};

static EFI_EVENT mBeforeSaveEvent = nullptr;
static VOID *mBeforeSaveKey = nullptr;

// Asks with a size of 0 and no buffer, so a variable that holds data answers EFI_BUFFER_TOO_SMALL.
// Other answers, failures included, count as absent.
static BOOLEAN VariableExists(const CHAR16 *Name, EFI_GUID *Guid) {
  UINTN Size = 0;
  return gRT->GetVariable((CHAR16 *)Name, Guid, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL;
}

/// Up to SETUP_READ_SIZE bytes of Setup into Buffer (zero-filled past its end).
static EFI_STATUS ReadSetup(UINT8 (&Buffer)[SETUP_READ_SIZE]) {
  // Bytes past the end of a short Setup read as 0. With a 400-byte Setup, for example, byte 438 is
  // 0, which differs from CSM_MODE_LEGACY, so PlatformClearLegacyRegion leaves the copy alone.
  ZeroMem(Buffer, sizeof(Buffer));
  UINTN Size = 0;
  EFI_STATUS Status =
      gRT->GetVariable((CHAR16 *)u"Setup", &gOrnSetupVariableGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // A query with size 0 that succeeds found no data. It becomes EFI_NOT_FOUND so that callers
    // don't take the zeroed buffer for a real Setup.
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // GetVariable doesn't truncate: a 600-byte Setup read straight into the 455-byte buffer would
  // fail. Hence the whole variable is read first and its start copied.
  UINT8 *Whole = static_cast<UINT8 *>(MemAlloc(Size));
  if (Whole == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable((CHAR16 *)u"Setup", &gOrnSetupVariableGuid, nullptr, &Size, Whole);
  if (!EFI_ERROR(Status)) {
    CopyMem(Buffer, Whole, Size < sizeof(Buffer) ? Size : sizeof(Buffer));
  }
  FreeAndNull(&Whole);
  return Status;
}

EFI_STATUS EFIAPI PlatformCopyFirmwareTables(VOID) {
  // The row passes no image handle or system table; the platform library's
  // binding is the driver's own, made at entry.
  if (gST == nullptr) {
    return EFI_NOT_READY;
  }
  const VOID *Rsdp = FindConfigTable(gST, &gEfiAcpi20TableGuid);
  if (Rsdp == nullptr) {
    Rsdp = FindConfigTable(gST, &gEfiAcpi10TableGuid);
  }
  if (Rsdp == nullptr) {
    return EFI_NOT_FOUND;
  }
  ORN_TABLE_COPY_PROTOCOL *Copy = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gOrnTableCopyProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Copy))) ||
      Copy == nullptr) {
    return EFI_SUCCESS;
  }
  if (VariableExists(u"Exitflag", &gOrnTableCopyProtocolGuid)) {
    return EFI_SUCCESS;
  }
  // An ACPI 1.0 pointer (revision 0) is 20 bytes long; the extended one is 36.
  UINTN RsdpSize =
      static_cast<const UINT8 *>(Rsdp)[RSDP_REVISION_OFFSET] == 0 ? RSDP_V1_SIZE : RSDP_COPY_SIZE;
  ORN_TABLE_PLACEMENT Placement = {0, 0};
  EFI_STATUS Status = Copy->CopyTable(Rsdp, TABLE_COPY_ALIGNMENT, RsdpSize, &Placement);
  // Only the RSDP's placement is remembered, because PlatformClearLegacyRegion erases nothing
  // else. The placements of the other two copies go to Ignored.
  if (!EFI_ERROR(Status)) {
    gTableCopyAddress = Placement.Address;
    gTableCopySize = Placement.Size;
  }
  ORN_TABLE_PLACEMENT Ignored = {0, 0};
  Status = Copy->CopyTable(mIfeRecord, TABLE_COPY_ALIGNMENT, sizeof(mIfeRecord), &Ignored);
  const VOID *Smbios = FindConfigTable(gST, &gEfiSmbiosTableGuid);
  if (Smbios != nullptr) {
    Status = Copy->CopyTable(Smbios, TABLE_COPY_ALIGNMENT, SMBIOS_ENTRY_COPY_SIZE, &Ignored);
  }
  return Status;
}

VOID PlatformLegacyRegionAccess(IN BOOLEAN Open) {
  // On AMD processors the DRAM read and write bits of the fixed MTRRs are accessible only while
  // the modification enable is set. It therefore has to be on before the loop saves or writes
  // them.
  UINT64 Syscfg = AsmReadMsr64(MSR_AMD_SYSCFG);
  AsmWriteMsr64(MSR_AMD_SYSCFG, Syscfg | SYSCFG_MTRR_FIX_DRAM_EN | SYSCFG_MTRR_FIX_DRAM_MOD_EN);
  for (UINTN I = 0; I < 4; I++) {
    if (Open) {
      // The save has one slot per MTRR, so calls must pair up. A second open before the close
      // would save the opened values over the original ones, and a close without an open would
      // write whatever the slots hold.
      gLegacyMtrrSave[I] = AsmReadMsr64(mLegacyMtrrs[I]);
      // Each byte covers 4 KB: 0x18 sets bit 4 (reads go to DRAM) and bit 3 (writes go to DRAM),
      // with memory type 0, uncached.
      AsmWriteMsr64(mLegacyMtrrs[I], FIXED_MTRR_DRAM_READ_WRITE);
    } else {
      AsmWriteMsr64(mLegacyMtrrs[I], gLegacyMtrrSave[I]);
    }
  }
  // Both directions put SYSCFG back as it was found; only the MTRR values differ between open and
  // closed.
  AsmWriteMsr64(MSR_AMD_SYSCFG, Syscfg);
}

EFI_STATUS EFIAPI PlatformClearLegacyRegion(VOID) {
  if (gTableCopyAddress == 0 || gTableCopySize == 0) {
    return EFI_SUCCESS;
  }
  UINT8 Setup[SETUP_READ_SIZE];
  // The mode comes from the variable itself, as gSetupCsmMode is a snapshot from when setup became
  // ready and a save may have changed it since.
  EFI_STATUS Status = ReadSetup(Setup);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Setup[SETUP_CSM_MODE_OFFSET] != CSM_MODE_LEGACY) {
    return EFI_SUCCESS;
  }
  PlatformLegacyRegionAccess(TRUE);
  for (UINT64 I = 0; I < gTableCopySize; I++) {
    MmioWrite8(gTableCopyAddress + I, 0);
  }
  PlatformLegacyRegionAccess(FALSE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformSetupReadyHook(VOID) {
  // The flag is usually absent, and deleting it then answers EFI_NOT_FOUND.
  (VOID) gRT->SetVariable((CHAR16 *)u"VgaNotFoundFlag", &gOrnSetupVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE, 0, nullptr);
  UINT8 Setup[SETUP_READ_SIZE];
  // An unreadable Setup counts as legacy mode, so PlatformSyncCsmBeforeSave can't see a change
  // from UEFI-only to legacy and leaves the default orders in place.
  gSetupCsmMode = EFI_ERROR(ReadSetup(Setup)) ? CSM_MODE_LEGACY : Setup[SETUP_CSM_MODE_OFFSET];
  gForceCsm = VariableExists(u"ForceCsmEnable", &gOrnSetupVariableGuid) ? 1 : 0;
  // A watch from an earlier call is still armed. The two values above are refreshed, but a second
  // event would make one save run the sync twice.
  if (mBeforeSaveEvent != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PlatformSyncCsmBeforeSave,
                                       nullptr, &mBeforeSaveEvent);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->RegisterProtocolNotify(&gOrnBeforeSaveEventGuid, mBeforeSaveEvent, &mBeforeSaveKey);
  if (EFI_ERROR(Status)) {
    EventClose(&mBeforeSaveEvent);
  }
  return Status;
}

VOID EFIAPI PlatformSyncCsmBeforeSave(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Context;
  // One save is watched; the next setup-ready arms the watch again.
  if (Event == mBeforeSaveEvent) {
    // Otherwise the next PlatformSetupReadyHook would take the closed event for an armed watch and
    // set up no new one.
    mBeforeSaveEvent = nullptr;
  }
  EventClose(&Event);
  UINT8 *Setup = nullptr;
  UINTN SetupSize = 0;
  // Setup must reach byte 447, the last of the five policy bytes (443 + 5 = 448 bytes). That also
  // covers the request and mode bytes at 437 and 438.
  if (EFI_ERROR(PlatformFindCachedVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &SetupSize)) ||
      SetupSize < SETUP_CSM_POLICY_OFFSET + 5) {
    return;
  }
  UINT8 *SecureBoot = nullptr;
  UINTN SecureBootSize = 0;
  BOOLEAN SecureBootOn =
      !EFI_ERROR(PlatformFindCachedVariable(u"SecureBootSetup", &gOrnSecureBootSetupGuid,
                                            &SecureBoot, &SecureBootSize)) &&
      SecureBootSize >= 1 && SecureBoot[0] == 1;
  // A nonzero request wins outright: request 2 gives mode 2 even when gForceCsm is set, and the
  // policy bytes stay untouched.
  if (Setup[SETUP_CSM_REQUEST_OFFSET] != 0) {
    Setup[SETUP_CSM_MODE_OFFSET] = Setup[SETUP_CSM_REQUEST_OFFSET];
  } else {
    static const UINT8 Policy[5] = {0, 5, 5, 2, 5};
    Setup[SETUP_CSM_MODE_OFFSET] = SecureBootOn ? CSM_MODE_UEFI_ONLY : CSM_MODE_LEGACY;
    CopyMem(Setup + SETUP_CSM_POLICY_OFFSET, Policy, sizeof(Policy));
    // Forced CSM outranks Secure Boot: with request 0 and Secure Boot on, the mode is first 2 and
    // then 1.
    if (gForceCsm != 0) {
      Setup[SETUP_CSM_MODE_OFFSET] = CSM_MODE_LEGACY;
    }
  }
  // Compares the mode at setup-ready with the one about to be saved. Only a change from 2 to 1
  // deletes the two default orders, a data size of 0 being SetVariable's way to delete.
  if (gSetupCsmMode == CSM_MODE_UEFI_ONLY && Setup[SETUP_CSM_MODE_OFFSET] == CSM_MODE_LEGACY) {
    gRT->SetVariable((CHAR16 *)u"DefaultBootOrder", &gOrnDefaultBootOrderGuid, 0, 0, nullptr);
    gRT->SetVariable((CHAR16 *)u"DefaultLegacyDevOrder", &gOrnDefaultLegacyDevOrderGuid, 0, 0,
                     nullptr);
  }
}

VOID PlatformLegacyHooksReset(VOID) {
  // Closing the event also ends its protocol registration, so the key below only needs to be
  // forgotten.
  EventClose(&mBeforeSaveEvent);
  mBeforeSaveEvent = nullptr;
  mBeforeSaveKey = nullptr;
  gSetupCsmMode = 0;
  gForceCsm = 0;
  gTableCopyAddress = 0;
  gTableCopySize = 0;
  for (UINT64 &Saved : gLegacyMtrrSave) {
    Saved = 0;
  }
}
