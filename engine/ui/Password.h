/** @file
  The stored form of passwords and the case rule typed passwords follow.

  A stored password field (n CHAR16, 20 for the fields of the engine
  settings variable) is all zero when no password is set. A set password is
  a salted, slow one-way hash that fills the same field:

    bytes 0-3    tag: PWD_HASH_MARKER, PWD_HASH_SCHEME, then the
                 PBKDF2 iteration count in thousands (u16)
    bytes 4-15   salt, from the firmware's RNG protocol, else from the
                 processor's RDRAND when CPUID reports it
    bytes 16-    PBKDF2-HMAC-SHA-256 of the folded text, as many bytes as
                 the field holds (at most 32); zeros after that

  The hash's input is the text folded to upper case ('a'-'z' only), as
  UTF-16LE, up to its terminator or the field's length.

  Earlier firmware and tools stored a password in one of two older forms,
  which a check still accepts (the POST prompt then puts a hash in the
  field's place at once):

    plain        the text in upper case, zero-filled to the field's end
    encoded      the plain form with each character j (from 1) XORed with
                 the low 16 bits of j x PWD_ENCODING_CONSTANT, fill included

  A field in none of these forms (nor empty) holds no password anyone can
  give: it counts as not set, and the engine's reads of the engine settings
  variable clear it, so the next save stores it empty.
**/
#pragma once

#include "engine/ui/UiObject.h"
#include "platform/uefi/Uefi.h"

#define PWD_HASH_MARKER 0xA7
/// PBKDF2 with HMAC-SHA-256.
#define PWD_HASH_SCHEME 0x01
#define PWD_HASH_TAG_SIZE 4
#define PWD_HASH_SALT_SIZE 12
#define PWD_HASH_HEADER_SIZE (PWD_HASH_TAG_SIZE + PWD_HASH_SALT_SIZE)
#define PWD_HASH_MIN_DIGEST 16
#define PWD_HASH_MAX_DIGEST 32
/// The smallest field that holds a hash (16 characters).
#define PWD_HASH_MIN_FIELD (PWD_HASH_HEADER_SIZE + PWD_HASH_MIN_DIGEST)

/// The most PBKDF2 iterations a stored hash may ask for, in thousands: a
/// check then takes about a second. A field asking for more is in no form
/// this engine accepts (a forged count must not hold POST for minutes).
#define PWD_HASH_MAX_THOUSANDS 1000u

/// The 16-bit multiplier of the older reversible encoding.
#define PWD_ENCODING_CONSTANT 0x4F52u

/// Where the two password fields sit in the engine settings variable.
#define PWD_RECORD_USER_OFFSET 0
#define PWD_RECORD_ADMIN_OFFSET 40
#define PWD_RECORD_FIELD_SIZE 40
#define PWD_RECORD_SIZE 81

/// The forms a stored password field can be in.
typedef enum {
  PwdFormEmpty,   ///< all zero: no password
  PwdFormHash,    ///< this system's salted hash
  PwdFormPlain,   ///< the text in upper case, zero-filled
  PwdFormEncoded, ///< the plain form, reversibly encoded
  PwdFormUnknown  ///< anything else: counts as not set
} PWD_FIELD_FORM;

/// The default of gPasswordHashIterations: two hundred thousand HMAC pairs
/// per guess, about a fifth of a second per stored field on a desktop core
/// (a POST prompt checks at most two fields per entry).
#define PWD_HASH_DEFAULT_ITERATIONS 200000u

/**
  Setting: the PBKDF2 iteration count of new hashes, kept in thousands in
  the tag (rounded down, at least 1000). Fields already stored keep the
  count they were made with.
**/
extern UINT32 gPasswordHashIterations;

/**
  Folds 'a'-'z' to 'A'-'Z' over Count characters, zeros included; every other
  character stays. A NULL buffer does nothing.
**/
VOID PwdUpperCase(IN OUT CHAR16 *Buffer, IN UINTN Count);

/**
  The default of HOOK_ENCODE_PASSWORD: turns the text in a CHAR16 field into
  the field's stored hash, in place. It runs through the hook's two-argument
  shape, so the size in bytes travels in the second pointer-sized argument.

  The hook's results are not seen by its callers, so a field that cannot be
  hashed is wiped to zeros instead: callers check PwdFieldIsHash afterwards.

  @param Buffer  The CHAR16 field: the text, zero-filled.
  @param Size    Its size in bytes, as (VOID *)(UINTN)Size.

  @retval EFI_SUCCESS            The field holds the hash.
  @retval EFI_INVALID_PARAMETER  Buffer is NULL.
  @retval EFI_BUFFER_TOO_SMALL   The field is smaller than PWD_HASH_MIN_FIELD (wiped).
  @retval EFI_NOT_FOUND          No RNG protocol and no RDRAND (wiped).
  @return The RNG protocol's failure when RDRAND gave no salt either, or the
          hash's failure (wiped).
**/
EFI_STATUS EFIAPI PwdEncodeDefault(IN OUT VOID *Buffer, IN VOID *Size);

/**
  The stored form of a typed password in a field of Size bytes: all zero for
  an empty text, else the text's characters (never more than it has, at most
  Size / 2) hashed through HOOK_ENCODE_PASSWORD. A field the hook did not
  turn into a well-formed hash is wiped and reported: a typed password never
  becomes an empty field or its own text.

  @retval EFI_SUCCESS            *Field holds the stored form.
  @retval EFI_INVALID_PARAMETER  A NULL argument, or Size below one character.
  @retval EFI_NOT_FOUND          No random source for the salt (neither the RNG
                                 protocol nor RDRAND); *Field is all zero.
  @retval EFI_DEVICE_ERROR       The hash failed otherwise; *Field is all zero.
**/
EFI_STATUS PwdEncodeField(IN const CHAR16 *Text, IN UINTN Size, OUT VOID *Field);

/// TRUE when every byte of the field is zero (no password set); TRUE for NULL.
BOOLEAN PwdFieldIsEmpty(IN const VOID *Field, IN UINTN Size);

/// TRUE when the field holds a hash of this system's form (marker, scheme,
/// a count from 1 to PWD_HASH_MAX_THOUSANDS thousand, a size that holds a digest).
BOOLEAN PwdFieldIsHash(IN const VOID *Field, IN UINTN Size);

/// The form of a stored field of Size bytes (PwdFormEmpty for NULL).
PWD_FIELD_FORM PwdFieldForm(IN const VOID *Field, IN UINTN Size);

/// TRUE when the field holds a password someone can give: a hash, or one of the older forms.
BOOLEAN PwdFieldIsSet(IN const VOID *Field, IN UINTN Size);

/**
  Checks a typed text against a stored field. A hash: the text is folded
  and hashed with the field's salt and count and the digests compared; an
  older form: the folded text is compared with the field's plain text. The
  comparisons take constant time, and every copy of the text is wiped.

  @param Text      The typed text, terminated; at most Size / 2 characters count.

  @return TRUE for a match; FALSE for a field that is empty or in no
          accepted form, a NULL argument or no memory.
**/
BOOLEAN PwdVerifyField(IN const VOID *Field, IN UINTN Size, IN const CHAR16 *Text);

/**
  Clears the password fields of an engine settings record (PWD_RECORD_SIZE
  bytes) that are in no accepted form; a record of another size is left
  alone. Each cleared field is reported as a minor error status code
  (PWD_STATUS_UNKNOWN_FIELD).

  @return TRUE when a field was cleared.
**/
BOOLEAN PwdRecordClearUnknown(IN OUT VOID *Record, IN UINTN Size);

/// Status code value of a password field in no accepted form.
#define PWD_STATUS_UNKNOWN_FIELD 0x03051008u

//
// ---- the password control -----------------------------------------------------------------
//

/// Wrong current passwords a password change allows, in all, before the machine stops.
#define PWD_CHANGE_ATTEMPTS 3

/// The text-mode control of an IFR PASSWORD question (engine type 0x0D).
typedef struct {
  CONTROL Control;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  CHAR16 *NewPassword; ///< the accepted text; wiped when replaced or destroyed
} PASSWORD_CONTROL;

extern OBJECT_METHODS gPasswordControlMethods;

/// Puts gPasswordControlMethods into the control-type table's password row.
EFI_STATUS PasswordCtlRegister(VOID);

EFI_STATUS EFIAPI PasswordCtlCreate(IN OUT VOID **Control);
/// CONTROL initialise, the selected and normal colours, the help id.
EFI_STATUS EFIAPI PasswordCtlInitialise(IN VOID *Control, IN VOID *Info);
/// The one-line drawing; EFI_OUT_OF_RESOURCES without a prompt string.
EFI_STATUS EFIAPI PasswordCtlDraw(IN VOID *Control);
/// Select (key or click inside) runs PasswordCtlEdit; ticks and other input EFI_UNSUPPORTED.
EFI_STATUS EFIAPI PasswordCtlHandleAction(IN VOID *Control, IN ACTION *Action);
/// Prompt rows wrapped to the frame; EFI_OUT_OF_RESOURCES without a prompt.
EFI_STATUS EFIAPI PasswordCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);

/// TRUE when the question's stored value (maximum x 2 bytes at its offset, current cache) is
/// not all zero.
BOOLEAN PasswordCtlHasValue(IN const CONTROL_INFO *Info);

/**
  TRUE when Text matches the stored field: through the stored hash for a
  question stored encoded, else compared as typed (in constant time).
**/
BOOLEAN PasswordCtlCheckStored(IN PASSWORD_CONTROL *Control, IN const CHAR16 *Text);

/**
  TRUE when Text matches the stored value of the password question Info
  describes (its maximum x 2 bytes at its offset, current cache): folded to
  upper case for the engine settings and disk variables, then through the
  stored hash for a question stored encoded, else compared in constant time
  with a zero-padded copy of the question's width. Every copy is wiped.
**/
BOOLEAN PasswordCheckStoredValue(IN const CONTROL_INFO *Info, IN const CHAR16 *Text);

/**
  Counts a current-password check of a password change: a right one starts
  the count again, a wrong one counts towards PWD_CHANGE_ATTEMPTS in the
  boot, and the last allowed wrong one stops the machine (never returns).
**/
VOID PasswordCountCurrentCheck(IN BOOLEAN Right);

/**
  One masked edit box with the prompt; on OK *Text becomes a new copy of the
  typed text (the old one wiped).

  @retval EFI_SUCCESS      OK.
  @retval EFI_UNSUPPORTED  Cancelled, or the control has no opcode.
  @return The box's creation failure.
**/
EFI_STATUS PasswordCtlPrompt(IN PASSWORD_CONTROL *Control, IN UINT16 PromptId,
                             IN OUT CHAR16 **Text);

/// The old / new / confirm dialog. @return 0.
EFI_STATUS PasswordCtlEdit(IN PASSWORD_CONTROL *Control);

/**
  Stores an accepted password of a question: a disk password goes to the
  disk-security code; any other into the variable cache at Offset, Size
  bytes, as the stored form (PwdEncodeField) when the question keeps its
  value encoded, else as typed (its characters only, zero-filled). When no
  hash can be made (no random source for the salt) the user is told so and
  nothing changes.

  @retval EFI_SUCCESS            Stored.
  @retval EFI_INVALID_PARAMETER  A NULL argument, or Size below one character.
  @retval EFI_UNSUPPORTED        A disk password without the disk-security code.
  @retval EFI_NOT_FOUND          The question has no store, or no random source.
  @retval EFI_DEVICE_ERROR       The hash failed otherwise.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @return The disk's refusal, the hash's or the cache write's failure.
**/
EFI_STATUS PasswordCtlStore(IN const CONTROL_INFO *Info, IN const CHAR16 *Text, IN UINTN Offset,
                            IN UINTN Size);

/// Stops the machine: keys are read and dropped for ever (only a reset leaves).
VOID PasswordHaltMachine(VOID);
