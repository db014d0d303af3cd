/** @file
  Setup and boot passwords. The user password guards booting, the
  administrator password guards setup; both are stored as salted one-way
  hashes (engine/ui/Password.h) in the engine settings variable. A prompt's
  outcome is an access level that the rest of the boot consults, and three
  wrong entries stop the machine.

  The hook results carry the prompt result in their low byte (1: a prompt
  succeeded).

  A typed password lives only in the prompt's own buffer: it is checked
  against the stored hashes, then wiped; it never reaches a variable, the
  HII database or a log.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/Uefi.h"

/// Characters of each password field of PASSWORD_VARIABLE.
#define PASSWORD_FIELD_CHARS 20
#define PASSWORD_FIELD_SIZE (PASSWORD_FIELD_CHARS * 2)

/// The engine settings variable ORNHLXSetup (variable index 5).
#pragma pack(push, 1)
typedef struct {
  CHAR16 UserPassword[PASSWORD_FIELD_CHARS];  ///< stored hash; all zero = not set
  CHAR16 AdminPassword[PASSWORD_FIELD_CHARS]; ///< stored hash; all zero = not set
  UINT8 BootLogoMode;                         ///< 2 = quiet boot with logo
} PASSWORD_VARIABLE;
#pragma pack(pop)

static_assert(sizeof(PASSWORD_VARIABLE) == 81, "the engine settings variable is 81 bytes");

/// Access levels: the only values gAccessLevel ever takes.
#define PWD_LEVEL_NONE 0
#define PWD_LEVEL_USER 1
#define PWD_LEVEL_ADMIN 2

/// Set-mask bits of PwdGetSetMask.
#define PWD_SET_USER 0x1u
#define PWD_SET_ADMIN 0x2u

/// Wrong entries a prompt allows before the machine stops.
#define PWD_PROMPT_ATTEMPTS 3
/// Characters a prompt reads.
#define PWD_PROMPT_CHARS PASSWORD_FIELD_CHARS

/// PwdPrompt modes (the text prompt does not tell them apart).
#define PWD_MODE_BOOT 0
#define PWD_MODE_SETUP 1

// Status codes of the prompt.
#define PWD_STATUS_PROMPT_STARTED 0x03051006u
#define PWD_STATUS_PROMPT_FAILED 0x03051001u

// Box colours.
#define PWD_BOX_ATTRIBUTE 0x1F
#define PWD_FIELD_ATTRIBUTE 0x71

extern EFI_GUID gOrnPasswordVariableGuid;
extern EFI_GUID gOrnSystemAccessVariableGuid;
extern EFI_GUID gOrnCheckUserPswVariableGuid;
extern EFI_GUID gOrnPasswordPromptStartEventGuid;
extern EFI_GUID gOrnPasswordPromptEndEventGuid;
extern EFI_GUID gOrnAdminLoginEventGuid;
extern EFI_GUID gOrnUserLoginEventGuid;
extern EFI_GUID gOrnPasswordFailedEventGuid;

/**
  The default of HOOK_POST_PASSWORD: the boot password prompt. Asks for a
  password when a user password is set and no level was granted yet; three
  wrong entries stop the machine (PwdHaltSystem, no return).

  @return Low byte 1 when a prompt succeeded, 0 when none was needed.
**/
EFI_STATUS EFIAPI PwdCheckAtBoot(VOID);

/**
  Row of HOOK_POST_PASSWORD: the boot prompt when the password policy, or
  the CheckUserPSW variable, asks for it (and always when no policy record
  was found: an unknown policy does not open the machine).

  @return PwdCheckAtBoot's result; else the CheckUserPSW read status with a
          zero low byte.
**/
EFI_STATUS EFIAPI PwdCheckUserPsw(VOID);

/**
  The default and first row of HOOK_ENTER_SETUP: the setup password prompt.
  Without an administrator password everybody enters as administrator.

  @return Low byte 1 when a prompt succeeded, else 0.
**/
EFI_STATUS EFIAPI PwdCheckAtSetupEntry(VOID);

/// Bit 0: a user password is set; bit 1: an administrator password is set
/// (0 when the variable is missing or not 81 bytes). A field counts as set
/// when it holds a hash or one of the older forms (PwdFieldIsSet); a field in
/// no such form matches nothing anyone could type, so it counts as not set
/// rather than closing the machine for good.
UINT32 PwdGetSetMask(VOID);

/**
  Guards PASSWORD_VARIABLE against the OS through the platform's variable
  policy protocol, at the driver's entry (before the platform locks the
  policy interface at the end of DXE): the record is locked while the
  volatile state variable ORNHLXSetupLock holds 1, and that variable, once
  created, can be neither changed nor deleted. The first ReadyToBoot of a
  boot creates it (PwdRecordLockArm), so setup may change the passwords
  until the first boot attempt and nothing can after it, until the next
  power-on.

  @retval EFI_SUCCESS          The policies stand and the ReadyToBoot arming is set.
  @retval EFI_NOT_FOUND        The platform has no variable policy protocol.
  @retval EFI_WRITE_PROTECTED  The platform locked its policy interface already.
  @return The protocol's or the event service's other failures.
**/
EFI_STATUS PwdRecordLockInstall(VOID);

/**
  Arms the record's lock for the rest of the boot (writes ORNHLXSetupLock = 1).

  @retval EFI_SUCCESS    Armed, now or before.
  @retval EFI_NOT_READY  No runtime services.
  @return SetVariable's failure.
**/
EFI_STATUS PwdRecordLockArm(VOID);

/**
  A pool copy of PASSWORD_VARIABLE (Unused is not read); the caller frees it.
  From the variable cache when the table reaches index 5 and the copy has
  81 bytes, else from the store.

  @retval EFI_SUCCESS            *Buffer and *Size hold the copy.
  @retval EFI_INVALID_PARAMETER  Buffer or Size is NULL.
  @retval EFI_NOT_FOUND          The variable cannot be read.
**/
EFI_STATUS PwdReadVariable(OUT VOID **Buffer, IN VOID *Unused, OUT UINTN *Size);

/**
  The stored form of a new password: an empty text (first character 0) is
  returned as it is (no copy: an empty password is an all-zero field);
  otherwise a new pool copy of Size bytes, hashed in place through
  HOOK_ENCODE_PASSWORD.

  @return The stored form; NULL when Text is NULL, no memory, or the hook did
          not leave a well-formed hash (the copy is wiped and freed).
**/
CHAR16 *PwdEncode(IN CHAR16 *Text, IN UINTN Size);

/// TRUE when the password question of the control has a stored value (not all zero).
BOOLEAN PwdControlHasValue(IN const CONTROL_INFO *Control);

/**
  Checks a typed text against both stored fields. A field that matched in an
  older form is replaced by the salted hash of the text at once (the
  variable is written back with only that field changed).

  @return PWD_LEVEL_ADMIN when it matches the administrator password,
          PWD_LEVEL_USER when it matches the user password, else PWD_LEVEL_NONE
          (also when the variable is missing or not 81 bytes).
**/
UINT32 PwdCheckTyped(IN const CHAR16 *Typed);

/**
  gAccessLevel = Level; for a non-zero level SystemAccess (1 byte,
  boot-service access) = 1 for a user, 0 for an administrator.

  @retval EFI_SUCCESS            Set.
  @retval EFI_INVALID_PARAMETER  Level is not an engine level; nothing changed.
  @return SetVariable's failure.
**/
EFI_STATUS PwdSetAccessLevel(IN UINT32 Level);

/**
  The password prompt: a box with one field, checked against the stored
  hashes. Esc starts an entry again without using an attempt.

  @param Mode      PWD_MODE_BOOT or PWD_MODE_SETUP.
  @param Attempts  In: attempts allowed (at most PWD_PROMPT_ATTEMPTS);
                   out: attempts left.

  @return The access level granted (PWD_LEVEL_*), PWD_LEVEL_NONE when all
          attempts failed.
**/
UINT32 PwdPrompt(IN UINTN Mode, IN OUT UINTN *Attempts);

/**
  Draws the password box (through the POST UI override when one is present).

  @param[out] Column, Row  Where the field starts.

  @retval EFI_SUCCESS            Drawn.
  @retval EFI_INVALID_PARAMETER  Column or Row is NULL.
**/
EFI_STATUS PwdDrawBox(IN UINT16 TitleId, IN UINTN Width, OUT UINTN *Column, OUT UINTN *Row);

/**
  Shows a message in the field's place; with Wait, until Enter is pressed.

  @retval EFI_SUCCESS  Shown.
**/
EFI_STATUS PwdShowError(IN UINTN Width, IN UINT16 StringId, IN UINTN Column, IN UINTN Row,
                        IN BOOLEAN Wait);

/**
  Reads a masked text of at most MaxChars characters into Buffer
  (MaxChars + 1 characters, always terminated).

  @retval EFI_SUCCESS            Enter ended the text.
  @retval EFI_ABORTED            Esc: the buffer is cleared.
  @retval EFI_INVALID_PARAMETER  Buffer is NULL or MaxChars is 0.
  @return The key-code protocol's locate failure.
**/
EFI_STATUS PwdReadText(OUT CHAR16 *Buffer, IN UINTN MaxChars, IN UINTN Column, IN UINTN Row);

/**
  Stops the machine: shows the password box with its error, closes the POST
  key poll and the console arrivals, goes down to TPL_APPLICATION (it never
  returns, also when called from a notification) and then waits for keys
  and drops them for ever, so that only a reset leaves. On the hosted core
  the boot ends there, halted, once nothing is left to wake the wait.
**/
VOID PwdHaltSystem(VOID);
