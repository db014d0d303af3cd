/*
 * Turns typed passwords into stored fields, checks typed text against those fields, and runs the
 * text-mode dialog that changes a password. PwdEncodeField and PwdVerifyField must fold, cut and
 * hash text identically, because the tag and salt inside the field are all a later check has to
 * repeat the work. In the dialog, PasswordCtlEdit asks for the current password, then the new one
 * and its confirmation, and Accept passes the result on through the control's notification.
 * PasswordCtlStore is the writing side, sending disk passwords to the boot services table and
 * others to the variable cache. A count of wrong current passwords outlives each dialog and can
 * halt the machine.
 */
#include "engine/ui/Password.h"

#include "engine/expr/Callbacks.h"
#include "engine/Hooks.h"
#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/Controls.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextScreen.h"
#include "platform/Crypto.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/Rng.h"

UINT32 gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;

namespace {

/// The characters of Text that a field of Size bytes takes: up to the
/// terminator, at most Size / 2.
UINTN FieldTextLength(const CHAR16 *Text, UINTN Size) {
  // The bound is tested before the character is read, so a text that fills the field without a
  // terminator is not read past its end. For a 40-byte field the result is at most 20.
  UINTN Length = 0;
  while (Length < Size / sizeof(CHAR16) && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// FieldSize must be at least PWD_HASH_HEADER_SIZE or the unsigned subtraction wraps; both callers
// have established PWD_HASH_MIN_FIELD first. A 40-byte field leaves 40 - 16 = 24 digest bytes, and
// a 64-byte field leaves 48, which is cut to 32.
UINTN DigestSize(UINTN FieldSize) {
  UINTN Size = FieldSize - PWD_HASH_HEADER_SIZE;
  return Size > PWD_HASH_MAX_DIGEST ? PWD_HASH_MAX_DIGEST : Size;
}

/// The digest of Length characters (already folded) with the given salt and count.
EFI_STATUS DeriveDigest(const CHAR16 *Text, UINTN Length, const UINT8 *Salt, UINT32 Iterations,
                        UINT8 *Digest, UINTN DigestSize) {
  // The hash input is the raw character bytes without the terminator, so "AB" goes in as the four
  // bytes 41 00 42 00. Changing the input, the salt length or the digest length would make
  // existing stored hashes fail to match.
  return Pbkdf2HmacSha256(Text, Length * sizeof(CHAR16), Salt, PWD_HASH_SALT_SIZE, Iterations,
                          Digest, DigestSize);
}

/// The salt from the firmware's RNG protocol.
EFI_STATUS RngSalt(UINT8 Salt[PWD_HASH_SALT_SIZE]) {
  if (gBS == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Interface = nullptr;
  // Every way of not getting the protocol becomes EFI_NOT_FOUND, which later lets PwdEncodeField
  // tell a missing random source from one that fails.
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiRngProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status) || Interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_RNG_PROTOCOL *Rng = static_cast<EFI_RNG_PROTOCOL *>(Interface);
  // The null algorithm argument selects the RNG driver's default algorithm.
  return Rng->GetRNG(Rng, nullptr, PWD_HASH_SALT_SIZE, Salt);
}

/// The salt from the processor's RDRAND, when CPUID reports the instruction.
EFI_STATUS CpuSalt(UINT8 Salt[PWD_HASH_SALT_SIZE]) {
  UINT32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
  // Leaf 0 returns the highest basic leaf in EAX, which must reach 1 before the feature bits of
  // leaf 1 mean anything.
  AsmCpuidEx(0, 0, &Eax, &Ebx, &Ecx, &Edx);
  if (Eax < 1) {
    return EFI_NOT_FOUND;
  }
  AsmCpuidEx(1, 0, &Eax, &Ebx, &Ecx, &Edx);
  if ((Ecx & CPUID_FEATURE_ECX_RDRAND) == 0) {
    return EFI_NOT_FOUND;
  }
  // The salt is filled in 8-byte steps and the last step is cut to fit: with 12 bytes, the first
  // word gives 8 and the second gives 4.
  for (UINTN At = 0; At < PWD_HASH_SALT_SIZE; At += sizeof(UINT64)) {
    UINT64 Word = 0;
    if (!AsmRdRand64(&Word)) {
      // A failure on the second word would leave the first one behind, so the partial salt is
      // wiped.
      SecureZeroMem(Salt, PWD_HASH_SALT_SIZE);
      return EFI_DEVICE_ERROR;
    }
    UINTN Take = PWD_HASH_SALT_SIZE - At < sizeof(Word) ? PWD_HASH_SALT_SIZE - At : sizeof(Word);
    CopyMem(Salt + At, &Word, Take);
  }
  return EFI_SUCCESS;
}

/// A salt no two fields share: the RNG protocol, else the processor's own
/// random instruction; without either there is no salt and no hash.
EFI_STATUS RandomSalt(UINT8 Salt[PWD_HASH_SALT_SIZE]) {
  EFI_STATUS Status = RngSalt(Salt);
  // CpuSalt runs only when RngSalt failed. If both fail, the status returned is the one from
  // RngSalt.
  if (!EFI_ERROR(Status) || !EFI_ERROR(CpuSalt(Salt))) {
    return EFI_SUCCESS;
  }
  // A generator that is there but fails is reported as such.
  return Status;
}

// The tag has 16 bits for the count, so it is kept in whole thousands from 1 to
// PWD_HASH_MAX_THOUSANDS. 200000 gives 200, 1999 gives 1, 999 is raised to 1, and 5000000 is cut
// to 1000.
UINT16 IterationThousands(UINT32 Iterations) {
  UINT32 Thousands = Iterations / 1000;
  if (Thousands == 0) {
    Thousands = 1;
  }
  // A check refuses any count above the cap, so no hash is made with one.
  return Thousands > PWD_HASH_MAX_THOUSANDS ? (UINT16)PWD_HASH_MAX_THOUSANDS : (UINT16)Thousands;
}

// The count is stored low byte first, matching how PwdEncodeDefault writes Header[2] and
// Header[3]: 200 is kept as C8 00. The caller must know that the field has at least four bytes.
UINT16 StoredThousands(const UINT8 *Stored) {
  return (UINT16)(Stored[2] | (Stored[3] << 8));
}

/// The key of character J (from 1) in the older encoding.
CHAR16 EncodingKey(UINTN J) {
  // The key changes with the position and wraps at 16 bits: character 1 uses 0x4F52, character 2
  // uses 0x9EA4, and character 4 uses 0x3D48, the low half of 0x13D48.
  return (CHAR16)((J * PWD_ENCODING_CONSTANT) & 0xFFFF);
}

/// Character I of a stored field, read byte by byte (a field need not be aligned).
CHAR16 FieldChar(const UINT8 *Bytes, UINTN I) {
  return (CHAR16)(Bytes[2 * I] | (Bytes[2 * I + 1] << 8));
}

/**
  The plain text a field in an older form holds, into Out (Count
  characters, zero-filled): the field itself, or decoded. FALSE when that
  is not a non-empty run of printable characters without lower-case
  letters followed by zeros only.
**/
BOOLEAN OlderFormText(const UINT8 *Bytes, UINTN Count, BOOLEAN Encoded, CHAR16 *Out) {
  // Once a zero has been seen, any later non-zero character rejects the field. A text that fills
  // all Count characters without a zero is accepted.
  BOOLEAN Ended = FALSE;
  for (UINTN I = 0; I < Count; I++) {
    CHAR16 C = FieldChar(Bytes, I);
    if (Encoded) {
      // The index is zero-based but the key counts from 1. A first character 'A' (0x0041) is
      // stored as 0x4F13, and XOR with 0x4F52 gives 0x0041 back. The zero fill was encoded too, so
      // it also decodes to zeros.
      C = (CHAR16)(C ^ EncodingKey(I + 1));
    }
    // Out is written before the character is judged, so it can hold part of a password even when
    // the result is FALSE; callers wipe it either way.
    Out[I] = C;
    if (C == 0) {
      Ended = TRUE;
    } else if (Ended || C < 0x20 || C > 0x7E || (C >= u'a' && C <= u'z')) {
      return FALSE;
    }
  }
  return Count > 0 && Out[0] != 0;
}

} // namespace

VOID PwdUpperCase(IN OUT CHAR16 *Buffer, IN UINTN Count) {
  if (Buffer == nullptr) {
    return;
  }
  // The loop does not stop at a terminator, so Count must not exceed the characters the buffer
  // really has.
  for (UINTN I = 0; I < Count; I++) {
    if (Buffer[I] >= u'a' && Buffer[I] <= u'z') {
      Buffer[I] = (CHAR16)(Buffer[I] - u'a' + u'A');
    }
  }
}

EFI_STATUS EFIAPI PwdEncodeDefault(IN OUT VOID *Buffer, IN VOID *Size) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN FieldSize = (UINTN)Size;
  CHAR16 *Field = static_cast<CHAR16 *>(Buffer);
  // A field too small for the header and a 16-byte digest cannot hold a hash, and it is wiped so
  // that the typed text does not remain in it.
  if (FieldSize < PWD_HASH_MIN_FIELD) {
    SecureZeroMem(Buffer, FieldSize);
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Count = FieldSize / sizeof(CHAR16);
  PwdUpperCase(Field, Count);
  // Header and digest are built on the stack because Buffer still holds the text being hashed.
  // Writing the tag or salt into it early would destroy the hash input.
  UINT8 Header[PWD_HASH_HEADER_SIZE];
  UINT8 Digest[PWD_HASH_MAX_DIGEST];
  UINT16 Thousands = IterationThousands(gPasswordHashIterations);
  Header[0] = PWD_HASH_MARKER;
  Header[1] = PWD_HASH_SCHEME;
  Header[2] = (UINT8)Thousands;
  Header[3] = (UINT8)(Thousands >> 8);
  EFI_STATUS Status = RandomSalt(Header + PWD_HASH_TAG_SIZE);
  if (!EFI_ERROR(Status)) {
    // The count is rebuilt from the stored thousands, not taken from gPasswordHashIterations. With
    // a setting of 200999 the tag says 200, so 200000 iterations must be run or a check would
    // compute another digest.
    Status = DeriveDigest(Field, FieldTextLength(Field, FieldSize), Header + PWD_HASH_TAG_SIZE,
                          (UINT32)Thousands * 1000, Digest, DigestSize(FieldSize));
  }
  // The typed text goes in every case; only a finished hash takes its place.
  SecureZeroMem(Buffer, FieldSize);
  if (!EFI_ERROR(Status)) {
    CopyMem(Buffer, Header, sizeof(Header));
    CopyMem(static_cast<UINT8 *>(Buffer) + PWD_HASH_HEADER_SIZE, Digest, DigestSize(FieldSize));
  }
  SecureZeroMem(Digest, sizeof(Digest));
  return Status;
}

EFI_STATUS PwdEncodeField(IN const CHAR16 *Text, IN UINTN Size, OUT VOID *Field) {
  if (Text == nullptr || Field == nullptr || Size < sizeof(CHAR16)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the typed characters are copied: the text may be shorter than the field.
  ZeroMem(Field, Size);
  UINTN Length = FieldTextLength(Text, Size);
  // An empty text must not reach the hook, which would give it a hash like any other text. The
  // all-zero field is how "no password" is stored.
  if (Length == 0) {
    return EFI_SUCCESS;
  }
  CopyMem(Field, Text, Length * sizeof(CHAR16));
  // The size travels by value inside the pointer argument; it is not an address to read from. The
  // hook works in place, so the outcome is judged from the field's contents.
  HookEncodePassword(Field, (VOID *)Size);
  if (PwdFieldIsHash(Field, Size)) {
    return EFI_SUCCESS;
  }
  // A hook that could not hash must leave neither the text nor an empty field.
  SecureZeroMem(Field, Size);
  // The hook's own result is not seen here: whether a salt can be had tells
  // the caller what to say.
  UINT8 Probe[PWD_HASH_SALT_SIZE];
  EFI_STATUS Status = RandomSalt(Probe);
  SecureZeroMem(Probe, sizeof(Probe));
  // A probe that succeeds still ends in EFI_DEVICE_ERROR, because the field was not hashed
  // although a salt can be had. A field below PWD_HASH_MIN_FIELD is one such case.
  return Status == EFI_NOT_FOUND ? EFI_NOT_FOUND : EFI_DEVICE_ERROR;
}

BOOLEAN PwdFieldIsEmpty(IN const VOID *Field, IN UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Field);
  if (Bytes == nullptr) {
    return TRUE;
  }
  for (UINTN I = 0; I < Size; I++) {
    if (Bytes[I] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN PwdFieldIsHash(IN const VOID *Field, IN UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Field);
  // The order matters: null and size are ruled out before the tag bytes are read. A TRUE result
  // also guarantees that DigestSize cannot wrap and that the count times 1000 is at most 1000000.
  return Bytes != nullptr && Size >= PWD_HASH_MIN_FIELD && Bytes[0] == PWD_HASH_MARKER &&
         Bytes[1] == PWD_HASH_SCHEME && StoredThousands(Bytes) != 0 &&
         StoredThousands(Bytes) <= PWD_HASH_MAX_THOUSANDS;
}

PWD_FIELD_FORM PwdFieldForm(IN const VOID *Field, IN UINTN Size) {
  if (PwdFieldIsEmpty(Field, Size)) {
    return PwdFormEmpty;
  }
  if (PwdFieldIsHash(Field, Size)) {
    return PwdFormHash;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Field);
  UINTN Count = Size / sizeof(CHAR16);
  // The marker byte's tag: a hash this engine cannot check is no older form either.
  if (Size % sizeof(CHAR16) != 0 || Bytes[0] == PWD_HASH_MARKER) {
    return PwdFormUnknown;
  }
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(Size));
  if (Text == nullptr) {
    return PwdFormUnknown;
  }
  // The two attempts can share one buffer because each fills it from the start. They cannot both
  // succeed: a plain first character has a zero high byte, and decoding it would make that byte
  // 0x4F, outside the printable range.
  PWD_FIELD_FORM Form = OlderFormText(Bytes, Count, FALSE, Text)  ? PwdFormPlain
                        : OlderFormText(Bytes, Count, TRUE, Text) ? PwdFormEncoded
                                                                  : PwdFormUnknown;
  SecureZeroMem(Text, Size);
  FreeAndNull(&Text);
  return Form;
}

BOOLEAN PwdFieldIsSet(IN const VOID *Field, IN UINTN Size) {
  PWD_FIELD_FORM Form = PwdFieldForm(Field, Size);
  return Form == PwdFormHash || Form == PwdFormPlain || Form == PwdFormEncoded;
}

BOOLEAN PwdRecordClearUnknown(IN OUT VOID *Record, IN UINTN Size) {
  if (Record == nullptr || Size != PWD_RECORD_SIZE) {
    return FALSE;
  }
  BOOLEAN Cleared = FALSE;
  // The 81-byte record holds two 40-byte fields at offsets 0 and 40; the last byte, at offset 80,
  // is left as it is. Only the caller's buffer changes here, so the return value is what tells the
  // caller that it differs from what was read.
  const UINTN Offsets[] = {PWD_RECORD_USER_OFFSET, PWD_RECORD_ADMIN_OFFSET};
  for (UINTN Offset : Offsets) {
    UINT8 *Field = static_cast<UINT8 *>(Record) + Offset;
    if (PwdFieldForm(Field, PWD_RECORD_FIELD_SIZE) == PwdFormUnknown) {
      SecureZeroMem(Field, PWD_RECORD_FIELD_SIZE);
      SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, PWD_STATUS_UNKNOWN_FIELD);
      Cleared = TRUE;
    }
  }
  return Cleared;
}

namespace {

/// The older forms: the folded text against the field's plain text, over the whole field.
BOOLEAN VerifyOlderForm(const UINT8 *Stored, UINTN Size, BOOLEAN Encoded, const CHAR16 *Text) {
  UINTN Count = Size / sizeof(CHAR16);
  CHAR16 *Plain = static_cast<CHAR16 *>(MemAllocZeroed(Size));
  CHAR16 *Typed = static_cast<CHAR16 *>(MemAllocZeroed(Size));
  BOOLEAN Match = FALSE;
  if (Plain != nullptr && Typed != nullptr && OlderFormText(Stored, Count, Encoded, Plain)) {
    // The copy ends with the text or the field, whichever is shorter, and the zeroed buffer
    // supplies the padding.
    CopyMem(Typed, Text, FieldTextLength(Text, Size) * sizeof(CHAR16));
    PwdUpperCase(Typed, Count);
    // The whole field is compared, padding included, so a typed "AB" differs from a stored "ABC"
    // at the third character.
    Match = ConstantTimeEqual(Plain, Typed, Count * sizeof(CHAR16));
  }
  if (Plain != nullptr) {
    SecureZeroMem(Plain, Size);
  }
  if (Typed != nullptr) {
    SecureZeroMem(Typed, Size);
  }
  FreeAndNull(&Plain);
  FreeAndNull(&Typed);
  return Match;
}

} // namespace

BOOLEAN PwdVerifyField(IN const VOID *Field, IN UINTN Size, IN const CHAR16 *Text) {
  if (Text == nullptr) {
    return FALSE;
  }
  const UINT8 *Stored = static_cast<const UINT8 *>(Field);
  PWD_FIELD_FORM Form = PwdFieldForm(Field, Size);
  if (Form == PwdFormPlain || Form == PwdFormEncoded) {
    return VerifyOlderForm(Stored, Size, Form == PwdFormEncoded, Text);
  }
  if (Form != PwdFormHash) {
    return FALSE;
  }
  // This is the same cut that encoding applies: in a 40-byte field only the first 20 characters
  // count, both when the hash is made and when it is checked.
  UINTN Length = FieldTextLength(Text, Size);
  // The fold happens on a copy: the caller's text is not ours to change.
  CHAR16 *Folded = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Folded == nullptr) {
    return FALSE;
  }
  CopyMem(Folded, Text, Length * sizeof(CHAR16));
  PwdUpperCase(Folded, Length);
  // The count comes from the field, so hashes made under another setting of
  // gPasswordHashIterations can still be checked.
  UINT32 Iterations = (UINT32)StoredThousands(Stored) * 1000;
  UINT8 Digest[PWD_HASH_MAX_DIGEST];
  UINTN Digested = DigestSize(Size);
  BOOLEAN Match = FALSE;
  // Match stays FALSE if the digest cannot be computed, so the uninitialised Digest is not
  // compared.
  if (!EFI_ERROR(
          DeriveDigest(Folded, Length, Stored + PWD_HASH_TAG_SIZE, Iterations, Digest, Digested))) {
    Match = ConstantTimeEqual(Digest, Stored + PWD_HASH_HEADER_SIZE, Digested);
  }
  SecureZeroMem(Digest, sizeof(Digest));
  SecureZeroMem(Folded, (Length + 1) * sizeof(CHAR16));
  FreeAndNull(&Folded);
  return Match;
}

//
// ---- the password control -----------------------------------------------------------------
//

namespace {

/// Wrong current passwords given so far in this boot.
UINTN mWrongCurrent = 0;

const MSGBOX_STRINGS mInvalidPassword = {
    .Reserved0 = 0, .TitleId = 71, .Reserved1 = {}, .MessageId = 20, .Reserved2 = 0};
const MSGBOX_STRINGS mInvalidRange = {
    .Reserved0 = 0, .TitleId = 71, .Reserved1 = {}, .MessageId = 74, .Reserved2 = 0};
const MSGBOX_STRINGS mClearQuery = {
    .Reserved0 = 0, .TitleId = 72, .Reserved1 = {}, .MessageId = 70, .Reserved2 = 0};
/// "No random number source: the password was not changed" (no salt, no hash).
const MSGBOX_STRINGS mNoRandom = {
    .Reserved0 = 0, .TitleId = 71, .Reserved1 = {}, .MessageId = 190, .Reserved2 = 0};

constexpr UINT16 kPromptCurrent = 67;
constexpr UINT16 kPromptNew = 68;
constexpr UINT16 kPromptConfirm = 69;

// A null text measures as empty. Unlike FieldTextLength there is no upper bound, so a non-null
// text must be terminated.
UINTN Length(const CHAR16 *Text) {
  UINTN Count = 0;
  while (Text != nullptr && Text[Count] != 0) {
    Count++;
  }
  return Count;
}

// The dialog and PasswordCheckStoredValue both use this rule. If they disagreed, a password
// accepted in one case could fail its later check.
BOOLEAN FoldsCase(const CONTROL_INFO *Info) {
  return Info->VariableIndex == VARIDX_ENGINE_SETTINGS ||
         Info->VariableIndex == VARIDX_HDD_SECURITY;
}

BOOLEAN SameText(const CHAR16 *First, const CHAR16 *Second) {
  UINTN A = Length(First), B = Length(Second);
  // Equal lengths are required first, so the comparison cannot run past the end of the shorter
  // text. Two empty texts match, which lets a disk password be confirmed as empty.
  return A == B && ConstantTimeEqual(First, Second, A * sizeof(CHAR16));
}

/// A wrong current password: the dialog ends, and the third in a boot stops the machine.
VOID WrongCurrent() {
  // The message has to come before the count, since the counting call does not return on the last
  // allowed attempt.
  DlgMessageBoxWait(&mInvalidPassword, MSGBOX_BUTTONS_OK);
  PasswordCountCurrentCheck(FALSE);
}

/// Asks for the current password when one is set. FALSE: the dialog ends.
BOOLEAN CheckCurrent(PASSWORD_CONTROL *Self) {
  CONTROL_INFO *Info = &Self->Control.Info;
  const UINT8 *Opcode = ControlOpcode(&Self->Control);
  BOOLEAN Disk = Info->VariableIndex == VARIDX_HDD_SECURITY;
  // Both services are required before either is called. PasswordCtlEdit calls DiskPasswordRequired
  // again without a test of its own and depends on this one.
  if (Disk && (EngineBootServices()->DiskPasswordRequired == nullptr ||
               EngineBootServices()->VerifyDiskPassword == nullptr)) {
    DlgMessageBoxWait(&mInvalidPassword, MSGBOX_BUTTONS_OK);
    return FALSE;
  }
  BOOLEAN Required =
      Disk ? EngineBootServices()->DiskPasswordRequired(Opcode) : PasswordCtlHasValue(Info);
  if (!Required) {
    return TRUE;
  }
  CHAR16 *Current = nullptr;
  // A cancelled prompt ends the dialog without being counted as a wrong password.
  if (EFI_ERROR(PasswordCtlPrompt(Self, kPromptCurrent, &Current))) {
    WipeAndFreeStr(&Current);
    return FALSE;
  }
  BOOLEAN Good = Disk ? !EFI_ERROR(EngineBootServices()->VerifyDiskPassword(Opcode, Current, TRUE))
                      : PasswordCtlCheckStored(Self, Current);
  // The typed text is wiped before the result is acted on, because WrongCurrent may halt the
  // machine and never come back to do it.
  WipeAndFreeStr(&Current);
  if (!Good) {
    WrongCurrent();
    return FALSE;
  }
  PasswordCountCurrentCheck(TRUE);
  return TRUE;
}

// Keeps a copy of Text in the control, offers it for storing through the control's callback, and
// then runs the question's own callback if it is interactive. Without memory for the copy, nothing
// is notified and NewPassword stays null.
VOID Accept(PASSWORD_CONTROL *Self, const CHAR16 *Text) {
  CONTROL *Base = &Self->Control;
  const UINT8 *Opcode = ControlOpcode(Base);
  WipeAndFreeStr(&Self->NewPassword);
  Self->NewPassword = WideStrDup(Text);
  if (Self->NewPassword == nullptr) {
    return;
  }
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  // With no callback or no event nothing can refuse the value, so an interactive question still
  // gets its callback.
  BOOLEAN Stored = TRUE;
  if (Base->Object.Callback != nullptr && Event != nullptr) {
    Event->Data.Value.VariableIndex = Base->Info.VariableIndex;
    Event->Data.Value.ValueOffset = IfrGetVarOffset(Opcode);
    // The size is that of the whole field, not of the typed text: a maximum of 20 characters gives
    // 40 bytes.
    Event->Data.Value.ValueSize = (UINT32)(IfrGetMaximum(Opcode) * sizeof(CHAR16));
    Event->Data.Value.Value = Self->NewPassword;
    // Both values are handed over before ControlNotify runs. If it fails, the calls with null
    // arguments below replace them.
    CallbackKeepNewValue(&Base->Info, Self->NewPassword);
    CallbackKeepOldValue(&Base->Info);
    Stored = !EFI_ERROR(ControlNotify(Base, Event));
    if (EngineBootServices()->RefreshDiskState != nullptr) {
      EngineBootServices()->RefreshDiskState();
    }
  }
  // A password the browser refused to store is not offered to the driver either.
  if (!Stored) {
    CallbackKeepNewValue(nullptr, nullptr);
    CallbackKeepOldValue(nullptr);
  } else if ((Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  }
  Base->State = 0;
}

} // namespace

// The method table's Destroy entry treats the object as a CONTROL_WITH_BUFFER. Adding members
// before NewPassword could move it, and the wrong pointer would then be wiped and freed.
static_assert(__builtin_offsetof(PASSWORD_CONTROL, NewPassword) ==
                  __builtin_offsetof(CONTROL_WITH_BUFFER, Buffer),
              "the accepted text is the buffer the shared destroy wipes");

OBJECT_METHODS gPasswordControlMethods = {
    .Create = PasswordCtlCreate,
    .Destroy = ControlDestroyFreeBuffer,
    .Initialise = PasswordCtlInitialise,
    .Draw = PasswordCtlDraw,
    .HandleAction = PasswordCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = PasswordCtlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS PasswordCtlRegister(VOID) {
  return ControlTypeRegister(CONTROL_TYPE_PASSWORD, &gPasswordControlMethods, nullptr);
}

EFI_STATUS EFIAPI PasswordCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(PASSWORD_CONTROL), &gControlMethods,
                            &gPasswordControlMethods);
}

EFI_STATUS EFIAPI PasswordCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PASSWORD_CONTROL *Self = static_cast<PASSWORD_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  // The selected colours are kept in this control and the normal ones in its base; the null
  // arguments are results not wanted here.
  HookGetColors(nullptr, nullptr, nullptr, nullptr, &Self->SelectedBackground,
                &Self->SelectedForeground, &Base->Background, &Base->Foreground, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr);
  Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PasswordCtlDraw(IN VOID *Control) {
  PASSWORD_CONTROL *Self = static_cast<PASSWORD_CONTROL *>(Control);
  CHAR16 *Prompt =
      ControlFetchString(&Self->Control, IfrGetPromptId(ControlOpcode(&Self->Control)));
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The fetched string belongs to this method and is released only after the drawing that uses it,
  // whether or not that succeeds.
  EFI_STATUS Status = ControlDrawOneLine(&Self->Control, Prompt, Self->SelectedForeground,
                                         Self->SelectedBackground);
  FreeAndNull(&Prompt);
  return Status;
}

EFI_STATUS EFIAPI PasswordCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  PASSWORD_CONTROL *Self = static_cast<PASSWORD_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  if (Action == nullptr || Action->Kind == ACTION_TICK) {
    return EFI_UNSUPPORTED;
  }
  KEY_RECORD *Key = ActionKey(Action);
  CLICK_RECORD *Click = ActionClick(Action);
  BOOLEAN Chosen = Key != nullptr && HookMapKey(Key) == UI_KEY_SELECT;
  if (Click != nullptr && HookMapClick(Click) == UI_KEY_SELECT) {
    // A click that maps to select must also fall inside the control. The far edges are excluded:
    // column 10 with width 20 accepts 10 to 29.
    Chosen = Click->Column >= Base->Column && Click->Column < (UINT32)Base->Column + Base->Width &&
             Click->Row >= Base->Row && Click->Row < (UINT32)Base->Row + Base->Height;
  }
  if (!Chosen) {
    return EFI_UNSUPPORTED;
  }
  return PasswordCtlEdit(Self);
}

EFI_STATUS EFIAPI PasswordCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL,
                                       OUT UINT16 *Rows) {
  PASSWORD_CONTROL *Self = static_cast<PASSWORD_CONTROL *>(Control);
  CHAR16 *Prompt =
      ControlFetchString(&Self->Control, IfrGetPromptId(ControlOpcode(&Self->Control)));
  // The prompt is fetched only to learn whether it exists; ControlGetHeight does the measuring.
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeAndNull(&Prompt);
  return ControlGetHeight(Control, Frame, Rows);
}

BOOLEAN PasswordCtlHasValue(IN const CONTROL_INFO *Info) {
  if (Info == nullptr) {
    return FALSE;
  }
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode);
  UINTN Size = Opcode == nullptr ? 0 : (UINTN)IfrGetMaximum(Opcode) * sizeof(CHAR16);
  if (Size == 0) {
    return FALSE;
  }
  UINT8 *Stored = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (Stored == nullptr) {
    return FALSE;
  }
  VarCacheGetValue(Info->VariableIndex, IfrGetVarOffset(Opcode), Size, Stored, FALSE);
  // Raw bytes are tested instead of the field's form, because a question stored as typed may hold
  // lower-case text, which PwdFieldForm reports as unknown.
  BOOLEAN Set = !PwdFieldIsEmpty(Stored, Size);
  SecureZeroMem(Stored, Size);
  FreeAndNull(&Stored);
  return Set;
}

BOOLEAN PasswordCtlCheckStored(IN PASSWORD_CONTROL *Control, IN const CHAR16 *Text) {
  if (Control == nullptr) {
    return FALSE;
  }
  return PasswordCheckStoredValue(&Control->Control.Info, Text);
}

VOID PasswordCountCurrentCheck(IN BOOLEAN Right) {
  if (Right) {
    mWrongCurrent = 0;
    return;
  }
  mWrongCurrent++;
  // With a limit of 3, the first two wrong answers return and the third halts. The count carries
  // over when the dialog is closed and opened again, until a right answer clears it.
  if (mWrongCurrent >= PWD_CHANGE_ATTEMPTS) {
    PasswordHaltMachine();
  }
}

BOOLEAN PasswordCheckStoredValue(IN const CONTROL_INFO *Info, IN const CHAR16 *Text) {
  if (Info == nullptr || Text == nullptr) {
    return FALSE;
  }
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode);
  UINTN Size = Opcode == nullptr ? 0 : (UINTN)IfrGetMaximum(Opcode) * sizeof(CHAR16);
  if (Size == 0) {
    return FALSE;
  }
  UINT8 *Stored = static_cast<UINT8 *>(MemAllocZeroed(Size));
  // The extra character keeps the copy terminated even when the text fills the field: 40 bytes of
  // text need 42.
  CHAR16 *Typed = static_cast<CHAR16 *>(MemAllocZeroed(Size + sizeof(CHAR16)));
  BOOLEAN Match = FALSE;
  if (Stored != nullptr && Typed != nullptr) {
    VarCacheGetValue(Info->VariableIndex, IfrGetVarOffset(Opcode), Size, Stored, FALSE);
    UINTN Count = Length(Text);
    CopyMem(Typed, Text, (Count < Size / 2 ? Count : Size / 2) * sizeof(CHAR16));
    if (FoldsCase(Info)) {
      PwdUpperCase(Typed, Size / 2);
    }
    // PwdVerifyField folds again on its own copy, which changes nothing in text already folded.
    // The direct comparison covers the full Size, so zero padding makes texts of different lengths
    // differ.
    Match = ControlIsPasswordQuestion(Info) ? PwdVerifyField(Stored, Size, Typed)
                                            : ConstantTimeEqual(Stored, Typed, Size);
  }
  if (Stored != nullptr) {
    SecureZeroMem(Stored, Size);
  }
  if (Typed != nullptr) {
    SecureZeroMem(Typed, Size + sizeof(CHAR16));
  }
  FreeAndNull(&Stored);
  FreeAndNull(&Typed);
  return Match;
}

EFI_STATUS PasswordCtlPrompt(IN PASSWORD_CONTROL *Control, IN UINT16 PromptId,
                             IN OUT CHAR16 **Text) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The engine's own prompts (the dialog's steps) over a secret edit box.
  return ControlEditPrompt(&Control->Control, CONTROL_HANDLE_ENGINE, CONTROL_TYPE_PASSWORD,
                           PromptId, TRUE, Text);
}

EFI_STATUS PasswordCtlEdit(IN PASSWORD_CONTROL *Control) {
  if (Control == nullptr || ControlOpcode(&Control->Control) == nullptr) {
    return EFI_SUCCESS;
  }
  CONTROL_INFO *Info = &Control->Control.Info;
  const UINT8 *Opcode = ControlOpcode(&Control->Control);
  BOOLEAN Disk = Info->VariableIndex == VARIDX_HDD_SECURITY;
  if (!CheckCurrent(Control)) {
    return EFI_SUCCESS;
  }
  BOOLEAN Stored =
      Disk ? EngineBootServices()->DiskPasswordRequired(Opcode) : PasswordCtlHasValue(Info);
  CHAR16 *New = nullptr;
  CHAR16 *Confirm = nullptr;
  BOOLEAN Clearing = FALSE;
  // The loop repeats only when the user enters nothing, a password is stored, and the question
  // about clearing it is declined.
  for (;;) {
    if (EFI_ERROR(PasswordCtlPrompt(Control, kPromptNew, &New))) {
      goto Done;
    }
    if (FoldsCase(Info)) {
      PwdUpperCase(New, Length(New));
    }
    // An empty disk password skips the clear question and goes on to the confirmation prompt,
    // which must then be empty too.
    if (Length(New) != 0 || Disk) {
      break;
    }
    if (!Stored) {
      DlgMessageBoxWait(&mInvalidPassword, MSGBOX_BUTTONS_OK);
      goto Done;
    }
    if (DlgMessageBoxWait(&mClearQuery, MSGBOX_BUTTONS_YES_NO) == 0) {
      Clearing = TRUE;
      break;
    }
  }
  // The limits count characters, so a minimum of 3 refuses "AB". An empty text is exempt, or a
  // minimum above zero would make clearing impossible.
  if (Length(New) != 0 &&
      (Length(New) < IfrGetMinimum(Opcode) || Length(New) > IfrGetMaximum(Opcode))) {
    DlgMessageBoxWait(&mInvalidRange, MSGBOX_BUTTONS_OK);
    goto Done;
  }
  if (!Clearing) {
    if (EFI_ERROR(PasswordCtlPrompt(Control, kPromptConfirm, &Confirm))) {
      goto Done;
    }
    if (FoldsCase(Info)) {
      PwdUpperCase(Confirm, Length(Confirm));
    }
  }
  // When clearing, New is empty and no confirmation was asked for, so the comparison is skipped.
  if (Clearing || SameText(New, Confirm)) {
    Accept(Control, New);
  } else {
    DlgMessageBoxWait(&mInvalidPassword, MSGBOX_BUTTONS_OK);
  }
Done:
  // Each way out after the prompts begin passes here, so neither typed text outlives the dialog.
  // The function reports success even when nothing was changed.
  WipeAndFreeStr(&New);
  WipeAndFreeStr(&Confirm);
  return EFI_SUCCESS;
}

EFI_STATUS PasswordCtlStore(IN const CONTROL_INFO *Info, IN const CHAR16 *Text, IN UINTN Offset,
                            IN UINTN Size) {
  if (Info == nullptr || Text == nullptr || Size < sizeof(CHAR16)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Info->VariableIndex == VARIDX_HDD_SECURITY) {
    if (EngineBootServices()->SetDiskPassword == nullptr) {
      return EFI_UNSUPPORTED;
    }
    // The disk code may fold its copy; the caller's text stays as typed.
    CHAR16 *Copy = WideStrDup(Text);
    EFI_STATUS Status =
        Copy == nullptr ? EFI_OUT_OF_RESOURCES : EngineBootServices()->SetDiskPassword(Info, Copy);
    WipeAndFreeStr(&Copy);
    return Status;
  }
  UINTN Index = 0;
  // The cache is written by the index found here, not by Info->VariableIndex, and a question
  // without a store ends before any memory is taken.
  EFI_STATUS Status = ControlFindVariable(Info, &Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 *Field = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (Field == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (ControlIsPasswordQuestion(Info)) {
    Status = PwdEncodeField(Text, Size, Field);
  } else {
    UINTN Bytes = Length(Text) * sizeof(CHAR16);
    // Text longer than the field is cut, and text of exactly Size bytes is stored without a
    // terminator.
    CopyMem(Field, Text, Bytes < Size ? Bytes : Size);
  }
  // Status is already a success when encoding starts, so this message can only follow a failure of
  // PwdEncodeField. The cache write is then skipped and the old value stays.
  if (EFI_ERROR(Status)) {
    DlgMessageBoxWait(&mNoRandom, MSGBOX_BUTTONS_OK);
  }
  if (!EFI_ERROR(Status)) {
    Status = VarCacheSetValue(Index, Offset, Size, Field);
  }
  SecureZeroMem(Field, Size);
  FreeAndNull(&Field);
  return Status;
}

VOID PasswordHaltMachine(VOID) {
  for (;;) {
    EFI_INPUT_KEY Key = {};
    UINTN Index = 0;
    if (gST != nullptr && gST->ConIn != nullptr &&
        !EFI_ERROR(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index))) {
      // The key is read so that the event does not stay signalled, which would make the next wait
      // return at once.
      gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
      continue;
    }
    // Above TPL_APPLICATION waiting is refused: read and stall instead.
    if (gST != nullptr && gST->ConIn != nullptr) {
      gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
    }
    // Stall counts microseconds, so keys are polled about ten times a second.
    gBS->Stall(100000);
  }
}
