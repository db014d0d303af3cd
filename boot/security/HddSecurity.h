/** @file
  Hard-disk security: the list of disks with the ATA security feature set,
  the POST unlock prompt for every locked disk, the state and passwords the
  setup page shows and changes (the IDESecDev variable, cache index 6), and
  the freeze of every disk before anything boots.

  A password that unlocked a disk is kept only in this file's own memory,
  never in the disk list that the security driver can see, and only until
  the disks are frozen (every boot attempt freezes them); then it is wiped.
  A password reaches the security driver only as the argument of one call.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/HddSecurity.h"
#include "platform/uefi/Uefi.h"

/// One disk: the record the security driver is shown (through the two
/// pointers of its interface). Bytes 23-55 stay zero in this system: the
/// unlocking password is kept apart from the shared list.
#pragma pack(push, 1)
typedef struct {
  ORN_HDD_SECURITY_PROTOCOL *Security; ///< 0
  EFI_HII_HANDLE HiiHandle;            ///< 8: the engine's package list
  UINT16 ModelStringId;                ///< 16
  UINT16 NameStringId;                 ///< 18: display name ("P0:model")
  UINT8 Locked;                        ///< 20
  UINT8 MasterUnlocked;                ///< 21
  UINT8 Prompted;                      ///< 22
  UINT8 Reserved[HDD_PASSWORD_SIZE];   ///< 23-55: zero
  EFI_HANDLE Handle;                   ///< 56
} HDD_DISK_ENTRY;

/// The IDESecDev variable (146 bytes): the disk count and the state of the
/// current disk, every flag a u16 boolean, then the form's two password questions.
typedef struct {
  UINT16 DiskCount;
  UINT16 Supported;
  UINT16 Enabled;
  UINT16 Locked;
  UINT16 Frozen;
  UINT16 UserPasswordSet;
  UINT16 MasterPasswordSet;
  UINT16 UserChangeBarred;
  UINT16 BoardFlag;
  CHAR16 UserPassword[32];   ///< byte 18
  CHAR16 MasterPassword[32]; ///< byte 82
} HDD_SECURITY_STATE;
#pragma pack(pop)

static_assert(sizeof(HDD_DISK_ENTRY) == 64, "a disk entry is 64 bytes");
static_assert(sizeof(HDD_SECURITY_STATE) == 146, "IDESecDev is 146 bytes");

/// Question offset of the user password in IDESecDev; any other is the master password.
#define HDD_USER_PASSWORD_OFFSET 18
/// Characters a disk password prompt reads.
#define HDD_PROMPT_CHARS 32
#define HDD_USER_ATTEMPTS 3
#define HDD_TOTAL_ATTEMPTS 5

/// Error code when a disk stays locked.
#define HDD_STATUS_STAYS_LOCKED 0x03051004u

extern EFI_GUID gOrnIdeSecDevVariableGuid;
extern EFI_GUID gOrnHddPromptStartGuid;
extern EFI_GUID gOrnHddPromptEndGuid;
extern EFI_GUID gOrnHddHandleMarkGuid;
extern EFI_GUID gOrnHddListReadyGuid;

extern HDD_DISK_ENTRY *gHddDisks;
extern UINT16 gHddDiskCount;
extern EFI_HANDLE *gHddHandles;
extern UINTN gHddHandleCount;
/// The disk the setup page shows.
extern UINT16 gHddCurrentDisk;
/// Set once a freeze lock succeeded.
extern BOOLEAN gHddFrozen;

/**
  Row of HOOK_POST_PASSWORD: watches for disk security interfaces (and
  handles those present already, at once).

  @retval 0  Always (the hook's byte result).
**/
EFI_STATUS EFIAPI HddRegisterNotify(VOID);

/// Arrival of disk security interfaces: builds the list, prompts for locked disks.
VOID EFIAPI HddOnSecurityNotify(IN EFI_EVENT Event, IN VOID *Context);

/// Builds (or keeps) the disk list. @return The number of disks.
UINT16 HddBuildDiskList(VOID);

/// The Index-th disk (the list is built on first use); NULL when there is none.
HDD_DISK_ENTRY *HddFindDisk(IN UINTN Index);

/// Prompts for every locked disk not prompted yet (unless the disks are frozen).
VOID HddPromptAllLocked(VOID);

/// The POST prompt of one locked disk: three user attempts, then master
/// attempts up to five in all when the disk has a master password.
VOID HddPromptLockedDisks(IN UINT16 NameStringId, IN HDD_DISK_ENTRY *Entry);

/**
  Unlocks a disk: the text is folded to upper case in place and sent as the
  33-byte ASCII password.

  @retval EFI_SUCCESS            Unlocked; the password is kept until the freeze.
  @retval EFI_ACCESS_DENIED      The disk refused it.
  @retval EFI_INVALID_PARAMETER  Text or Entry is NULL, or Entry is not listed.
**/
EFI_STATUS HddUnlockDisk(IN OUT CHAR16 *Text, IN HDD_DISK_ENTRY *Entry, IN BOOLEAN User);

/**
  Sets (non-empty text) or clears (empty text, with the password that
  unlocked the disk) a disk's user or master password. The text is folded
  to upper case in place.

  @return TRUE when the disk took it.
**/
BOOLEAN HddSetPassword(IN UINT16 Disk, IN OUT CHAR16 *Text, IN BOOLEAN User);

/// Fills State from the disk's status and flags and makes the disk current.
VOID HddReadSecurityState(OUT HDD_SECURITY_STATE *State, IN UINT16 Disk);

/**
  The setup password control's check.

  @param Opcode  The question's IFR opcode (its VarOffset picks user or master).
  @param Text    Checked by unlocking when Unlock is set.

  @retval EFI_SUCCESS      The state allows the password (and, with Unlock, it unlocked).
  @retval EFI_NOT_FOUND    No disk security state in the cache.
  @retval EFI_UNSUPPORTED  Security not enabled, no master password for a master
                           question, or the disk refused the text.
**/
EFI_STATUS HddVerifyPassword(IN const VOID *Opcode, IN CHAR16 *Text OPTIONAL, IN BOOLEAN Unlock);

/**
  TRUE when the current disk has the password the question sets (user or
  master by its offset): a change then asks for the current password first.
**/
BOOLEAN HddCurrentPasswordRequired(IN const VOID *Opcode);

/**
  The password control's store for disk passwords.

  @retval EFI_SUCCESS            The disk took the password.
  @retval EFI_UNSUPPORTED        The control is not on variable 6.
  @retval EFI_ACCESS_DENIED      The disk refused it.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
**/
EFI_STATUS HddSetPasswordFromControl(IN const CONTROL_INFO *Control, IN OUT CHAR16 *Text);

/// The current disk's state into the cached IDESecDev (variable 6).
VOID HddRefreshCacheState(VOID);

/// The disk's state into the stored IDESecDev. @return Its display-name id, 0 without the disk.
UINT16 HddUpdateSecDevVariable(IN UINT16 Disk);

/// Freezes every disk (once a freeze succeeded, never again) and wipes every
/// kept password.
VOID HddFreezeAllDisks(VOID);

/// Driver clean-up: closes the notification, wipes and frees the list.
VOID HddSecurityCleanup(VOID);
