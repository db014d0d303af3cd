/** @file
  The platform's implementations in the hook table's rows: CSM and
  legacy-region handling, copies of firmware tables for the OS, the Secure
  Boot and TPM state handed to the setup pages, a save counter, the
  notifications of other drivers around a boot, the alternate OS loader, the
  boot-menu marker and the step before setup opens.

  Every row routine is called without arguments (the rows of these IDs pass
  none) and its result is ignored by the hook runner; a failure of a missing
  protocol or an unreadable variable is returned all the same.
**/
#pragma once

#include "platform/uefi/SetupVariable.h"

#include "platform/uefi/DefaultOrderVariables.h"
#include "platform/uefi/Uefi.h"

// clang-format off
#define ORN_CONSOLE_READY_EVENT_GUID \
  {0x1BB13967, 0x8B24, 0x411B, {0x98, 0x28, 0x18, 0xD2, 0x85, 0xA9, 0xCC, 0x4D}}
#define ORN_BEFORE_SETUP_EVENT_GUID \
  {0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}}
/// BbsPopupCalled and LastBoot.
#define ORN_BOOT_MENU_VARIABLE_GUID \
  {0xB540A530, 0x6978, 0x4DA7, {0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62}}
/// SecureBootSetup and SecureVarPresent.
#define ORN_SECURE_BOOT_SETUP_GUID \
  {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}}
#define ORN_SAVE_COUNT_GUID \
  {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}}
#define ORN_PCR_BITMAP_GUID \
  {0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}}
#define ORN_DEPLOYMENT_MODE_NV_GUID \
  {0x97E8965F, 0xC761, 0x4F48, {0xB6, 0xE4, 0x9F, 0xFA, 0x9C, 0xB2, 0xA2, 0xD6}}
#define ORN_VENDOR_KEYS_NV_GUID \
  {0x550E42E1, 0xB6FA, 0x4E99, {0xBB, 0xD9, 0x1A, 0x90, 0x1F, 0x00, 0x1D, 0x7A}}
// clang-format on

inline EFI_GUID gOrnConsoleReadyEventGuid = ORN_CONSOLE_READY_EVENT_GUID;
inline EFI_GUID gOrnBeforeSetupEventGuid = ORN_BEFORE_SETUP_EVENT_GUID;
inline EFI_GUID gOrnBootMenuVariableGuid = ORN_BOOT_MENU_VARIABLE_GUID;
inline EFI_GUID gOrnSecureBootSetupGuid = ORN_SECURE_BOOT_SETUP_GUID;
inline EFI_GUID gOrnSaveCountGuid = ORN_SAVE_COUNT_GUID;
inline EFI_GUID gOrnPcrBitmapGuid = ORN_PCR_BITMAP_GUID;
inline EFI_GUID gOrnDeploymentModeNvGuid = ORN_DEPLOYMENT_MODE_NV_GUID;
inline EFI_GUID gOrnVendorKeysNvGuid = ORN_VENDOR_KEYS_NV_GUID;

/// The value BootMenuSetBbsPopupCalled writes.
#define BBS_POPUP_CALLED_MARK 0x55AA55AAu
/// Bytes of Setup the platform hooks read.
#define SETUP_READ_SIZE 455
#define SETUP_TPM_ENABLE_OFFSET 40
#define SETUP_CSM_REQUEST_OFFSET 437
#define SETUP_CSM_MODE_OFFSET 438
#define SETUP_CSM_POLICY_OFFSET 443
/// Physical address of the TPM interface registers; 0xFF there means no TPM.
#define TPM_INTERFACE_BASE 0xFED40000ull
#define MSR_AMD_SYSCFG 0xC0010010u
#define SYSCFG_MTRR_FIX_DRAM_EN (1ull << 18)
#define SYSCFG_MTRR_FIX_DRAM_MOD_EN (1ull << 19)
/// Every 4 KB range of a fixed MTRR reads and writes DRAM.
#define FIXED_MTRR_DRAM_READ_WRITE 0x1818181818181818ull
/// Size limits of one signature list.
#define SIGNATURE_LIST_MIN_SIZE 45
#define SIGNATURE_LIST_MAX_SIZE 0x20000
#define SIGNATURE_LIST_MIN_CERT_SIZE 76
/// A SHA-256 signature: its owner GUID and the 32-byte hash.
#define SIGNATURE_SHA256_SIZE 48
/// SecureVarPresent entries, in the order dbx, dbt, dbr, db, KEK, PK.
#define SECURE_VAR_COUNT 6
#define SECURE_VAR_ABSENT 0
#define SECURE_VAR_PRESENT 1
#define SECURE_VAR_DEFAULT 2
#define SECURE_VAR_DEFAULT_AND_MORE 3
#define SECURE_VAR_KNOWN_CERT 4

// Remembered state.
extern UINT8 gSetupCsmMode;       ///< Setup byte 438 when setup became ready (1 unreadable)
extern UINT8 gForceCsm;           ///< ForceCsmEnable existed then
extern UINT64 gTableCopyAddress;  ///< where the RSDP copy was placed, 0 none
extern UINT64 gTableCopySize;     ///< its size
extern UINT64 gLegacyMtrrSave[4]; ///< MTRRs 0x26E, 0x26F, 0x26C, 0x26D while the region is open
extern UINT8 gConsoleEventDone;   ///< the console-ready group was signalled for ConIn's arrival
extern UINT32 gBeforeSetupDone;   ///< PostPrepareSetupEntry ran
/// The two built-in digests (SHA-256) of known certificates.
extern const UINT8 gKnownCertDigests[2][32];

/**
  Rows of HOOK_SHOW_POST_LOGO and HOOK_SHOW_POST_SCREEN: signals the
  console-ready event group; without ConIn, waits for its arrival.

  @retval EFI_SUCCESS  Signalled, or the arrival watch is set.
  @return CreateEventEx's failure.
**/
EFI_STATUS EFIAPI PostSignalConsoleEvent(VOID);

/// Arrival notify of the simple text input protocol: signals the group once ConIn exists.
VOID EFIAPI PostSignalConsoleReady(IN EFI_EVENT Event, IN VOID *Context);

/**
  Called by the front end once before its setup pages open: the before-setup
  event, HOOK_ENTER_SETUP, the 1024-wide video mode, the event again and the
  progress code 0x03050007. Runs once per boot.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI PostPrepareSetupEntry(VOID);

/**
  Row of HOOK_ENTER_SETUP: tells the alternate-loader service that setup opens.

  @retval EFI_SUCCESS  The service was told.
  @return The locate's failure, or the service's.
**/
EFI_STATUS EFIAPI PlatformNotifySetupEntry(VOID);

/**
  Row of HOOK_BEFORE_LEGACY_BOOT: zeroes the RSDP copy in the legacy region
  when one was placed and Setup byte 438 is 1.

  @retval EFI_SUCCESS    Cleared, or nothing to clear.
  @retval EFI_NOT_FOUND  Setup is unreadable.
**/
EFI_STATUS EFIAPI PlatformClearLegacyRegion(VOID);

/**
  Opens (TRUE) the legacy region E0000-FFFFF to DRAM reads and writes through
  the fixed-range MTRRs, or closes it again (FALSE), with SYSCFG's
  modification enable set around the change.
**/
VOID PlatformLegacyRegionAccess(IN BOOLEAN Open);

/**
  Row of HOOK_AFTER_LEGACY_BOOT: deletes LastBoot.

  @return SetVariable's status.
**/
EFI_STATUS EFIAPI BootDeleteLastBoot(VOID);

/**
  Row of HOOK_BEFORE_EFI_BOOT: copies the RSDP, an "IFE$" record and the
  SMBIOS entry point to the legacy region through the table-copy service.
  The row passes no arguments, so the system table is the one the platform
  library was bound to.

  @retval EFI_SUCCESS    The last copy's status, nothing to copy (no
                         service), or Exitflag exists.
  @retval EFI_NOT_FOUND  No RSDP.
  @retval EFI_NOT_READY  No system table bound.
  @return The last copy's failure.
**/
EFI_STATUS EFIAPI PlatformCopyFirmwareTables(VOID);

/**
  Row of HOOK_BEFORE_EFI_BOOT: tells the boot-notify service a boot starts.

  @return The locate's failure, or the service's status.
**/
EFI_STATUS EFIAPI PlatformNotifyBeforeBoot(VOID);

/**
  Row of HOOK_BEFORE_EFI_BOOT: when the alternate-loader service asks for it,
  starts EFI\<folder>\Boot\bootmgfw.efi from the first fixed disk that has it.

  @retval EFI_SUCCESS    Not asked for, or the loader started and returned.
  @retval EFI_NOT_FOUND  No fixed disk has the loader.
  @return The locate's failure, or LoadImage's or StartImage's.
**/
EFI_STATUS EFIAPI BootAltLoader(VOID);

/**
  Row of HOOK_AFTER_EFI_BOOT: tells the boot-notify service the boot returned.

  @return The locate's failure, or the service's status.
**/
EFI_STATUS EFIAPI PlatformNotifyAfterBoot(VOID);

/**
  Row of HOOK_AFTER_SAVE: adds 1 to SetUpdateCountVar (absent counts as 0).

  @return SetVariable's status.
**/
EFI_STATUS EFIAPI PlatformCountSetupSave(VOID);

/**
  Checks a chain of signature lists: every list of a known signature type
  (the X.509 certificate and hash types, SHA-256, X.509, the three RSA-2048
  types, external management), of 45 to 0x20000 bytes, without a signature
  header, with signatures of at least a GUID that fill the list exactly (a
  SHA-256 signature 48 bytes), and the chain ending exactly at Size (a
  shorter remainder is refused too). Nothing past Size is read.

  @param Count  Out (optional): the number of signatures; set only on success.

  @retval EFI_SUCCESS             A valid chain.
  @retval EFI_SECURITY_VIOLATION  NULL data, a size of 0 or above 0x20000, or a bad list.
**/
EFI_STATUS CheckSignatureLists(IN const VOID *Data, IN UINTN Size, OUT UINTN *Count OPTIONAL);

/**
  Rows of HOOK_AFTER_LOAD_DEFAULTS and HOOK_AFTER_DISCARD: rates each key
  database (dbx, dbt, dbr, db, KEK, PK) as absent, present, its default, its
  default and more, or holding a known certificate; writes SecureVarPresent
  and hands the Secure Boot modes to the setup pages. An absent database is
  rated absent and not checked.

  @retval EFI_SUCCESS             Surveyed and published.
  @retval EFI_SECURITY_VIOLATION  A database is not a valid chain of
                                  signature lists; nothing was written.
  @return A read failure, SetVariable's, or SecureBootPublishModes'.
**/
EFI_STATUS EFIAPI SecureBootSurveyKeys(VOID);

/**
  Hands SecureVarPresent, SetupMode, SecureBoot, VendorKeys, AuditMode and
  DeployedMode to the form browser's pending data of the varstores of the
  same names, then reads DeploymentModeNv and VendorKeysNv.

  @return The last read's status.
**/
EFI_STATUS SecureBootPublishModes(VOID);

/**
  Row of HOOK_AFTER_LOAD_DEFAULTS: writes the TPM state, the TPM-absent flag
  and the PCR bank flags into engine variable 0.

  @retval EFI_SUCCESS    Written.
  @retval EFI_NOT_FOUND  Setup is not in the variable cache.
  @return The TPM state locate's failure.
**/
EFI_STATUS EFIAPI PlatformSyncTpmSetup(VOID);

/**
  Row of HOOK_BBS_POPUP: writes BbsPopupCalled, then boots the choice.

  @return BootMenuLaunchChosen's status.
**/
EFI_STATUS EFIAPI BootMenuSetBbsPopupCalled(VOID);

/**
  Row of HOOK_SETUP_READY: deletes VgaNotFoundFlag, remembers the CSM mode
  and ForceCsmEnable, and arranges PlatformSyncCsmBeforeSave before a save.

  @return The notify registration's failure.
**/
EFI_STATUS EFIAPI PlatformSetupReadyHook(VOID);

/// Before a save: brings Setup's CSM bytes in the cache into line with the policy.
VOID EFIAPI PlatformSyncCsmBeforeSave(IN EFI_EVENT Event, IN VOID *Context);

/**
  The current variable-cache copy of a variable named by name and GUID; the
  caller may change the bytes in place.

  @retval EFI_SUCCESS    Found; Buffer and Size set.
  @retval EFI_NOT_FOUND  No such variable in the table, or no cached copy.
**/
EFI_STATUS PlatformFindCachedVariable(IN const CHAR16 *Name, IN const EFI_GUID *Guid,
                                      OUT UINT8 **Buffer, OUT UINTN *Size);

/// Forgets the remembered state (a new boot; tests).
VOID PlatformHooksReset(VOID);
