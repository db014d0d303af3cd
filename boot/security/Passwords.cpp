#include "boot/security/Passwords.h"

#include "boot/BootHooks.h"
#include "boot/post/PostHotkeys.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostUiOverride.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/KeyCode.h"
#include "engine/ui/Password.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextScreen.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/VariablePolicy.h"
#include "resources/OrnSetupStrings.h"

EFI_GUID gOrnPasswordVariableGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
EFI_GUID gOrnSystemAccessVariableGuid = {
    0xE770BB69, 0xBCB4, 0x4D04, {0x9E, 0x97, 0x23, 0xFF, 0x94, 0x56, 0xFE, 0xAC}};
EFI_GUID gOrnCheckUserPswVariableGuid = {
    0xEF08280A, 0xBC68, 0x491B, {0xAB, 0x3B, 0x59, 0x25, 0x62, 0xDA, 0xE5, 0x83}};
EFI_GUID gOrnPasswordPromptStartEventGuid = {
    0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}};
EFI_GUID gOrnPasswordPromptEndEventGuid = {
    0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}};
EFI_GUID gOrnAdminLoginEventGuid = {
    0x541D5A75, 0x95EE, 0x43C7, {0x9E, 0x5D, 0x23, 0x94, 0xDC, 0x48, 0x62, 0x49}};
EFI_GUID gOrnUserLoginEventGuid = {
    0xAB1404CA, 0x4801, 0x4208, {0x98, 0xBF, 0x30, 0xD5, 0x21, 0xDA, 0xD4, 0xD3}};
EFI_GUID gOrnPasswordFailedEventGuid = {
    0xD69240C0, 0xDD40, 0x4F2D, {0x98, 0x63, 0x48, 0x48, 0xDA, 0x6E, 0x61, 0x5F}};

namespace {

/// Poll interval of the key reads, in microseconds. The prompts may run from a
/// notification (above TPL_APPLICATION), where WaitForEvent is refused, so
/// they poll with Stall.
constexpr UINTN kKeyPollMicroseconds = 10000;
/// Poll interval of the stopped machine, when it cannot wait for a key.
constexpr UINTN kStoppedPollMicroseconds = 100000;
constexpr UINT8 kPolicyByteEnabled = 0;
constexpr UINT8 kPolicyByteForce = 69;

/// A step of the prompt on the debug console, where the qemu tests follow it
/// and the hosted board logs it.
VOID Milestone(const CHAR8 *Text) {
  PostDebugMessage(Text);
}

BOOLEAN UseOverride() {
  return !EFI_ERROR(PostUiOverrideLocate()) && gPostUiOverride != nullptr;
}

VOID FreeVariable(VOID **Buffer, UINTN Size) {
  if (*Buffer != nullptr) {
    SecureZeroMem(*Buffer, Size);
  }
  FreeAndNull(Buffer);
}

/// Waits for one real key through the key-code protocol.
EFI_STATUS WaitKey(KEY_RECORD *Key) {
  for (;;) {
    EFI_STATUS Status = KeyCodeReadKey(Key);
    if (Status != EFI_NOT_READY) {
      return Status;
    }
    gBS->Stall(kKeyPollMicroseconds);
  }
}

VOID ConsoleToTextMode() {
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr, &Interface)) &&
      Interface != nullptr) {
    EFI_CONSOLE_CONTROL_PROTOCOL *Control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(Interface);
    Control->SetMode(Control, EfiConsoleControlScreenText);
  }
}

/// The field's width in cells: room for the error message, at least the typed text's.
UINTN PromptFieldWidth() {
  UINTN Width = TextWidthInCells(HII_HANDLE_ENGINE, STR_INVALID_PASSWORD);
  return Width < PWD_PROMPT_CHARS ? PWD_PROMPT_CHARS : Width;
}

/**
  What the stopped machine shows: the prompt restored the screen it found,
  so its box comes back with the error in the field. An override that draws
  the prompt has shown its own error already.
**/
VOID ShowStopped() {
  if (UseOverride()) {
    return;
  }
  UINTN Width = PromptFieldWidth();
  UINTN Column = 0, Row = 0;
  PwdDrawBox(STR_ENTER_PASSWORD, Width, &Column, &Row);
  PwdShowError(Width, STR_INVALID_PASSWORD, Column, Row, FALSE);
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
}

/// Draws the field: one '*' per typed character, blanks for the rest.
VOID DrawField(UINTN Length, UINTN MaxChars, UINTN Column, UINTN Row) {
  ScreenFillRect(Column, Row, MaxChars, 1, PWD_FIELD_ATTRIBUTE);
  for (UINTN I = 0; I < Length && I < MaxChars; I++) {
    ScreenDrawString(Column + I, Row, u"*", PWD_FIELD_ATTRIBUTE);
  }
  ScreenMarkDirty(Row, Row);
  ScreenFlush();
  if (gST != nullptr && gST->ConOut != nullptr) {
    UINTN Cursor = Length < MaxChars ? Length : MaxChars - 1;
    gST->ConOut->SetAttribute(gST->ConOut, PWD_FIELD_ATTRIBUTE);
    gST->ConOut->SetCursorPosition(gST->ConOut, Column + Cursor, Row);
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  }
}

//
// ---- the record's lock ----------------------------------------------------------------------
//

/// The state variable of the record's lock: volatile, so every power-on
/// starts unlocked and setup may change the passwords until the first boot
/// attempt. It must be visible at run time: the variable services judge the
/// lock with the run-time view of the store once the OS runs.
const CHAR16 mLockStateName[] = u"ORNHLXSetupLock";
constexpr UINT32 kLockStateAttributes =
    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT8 kLockStateArmed = 1;
/// Room for one policy entry: the header, a state lock and two short names.
constexpr UINTN kPolicyEntryRoom = 160;

EFI_EVENT mLockArmEvent = nullptr;

/// Copies a terminated name to Out; returns the bytes written, 0 when it does not fit.
UINTN PutName(UINT8 *Out, UINTN Room, const CHAR16 *Name) {
  UINTN Bytes = (WideStrLen(Name) + 1) * sizeof(CHAR16);
  if (Bytes > Room) {
    return 0;
  }
  CopyMem(Out, Name, Bytes);
  return Bytes;
}

/**
  Builds one policy entry for Name in the record's namespace; a StateName
  makes it a lock-on-state policy on that variable holding kLockStateArmed.

  @return The entry's size; 0 when it does not fit the buffer.
**/
UINTN BuildPolicy(UINT8 (&Buffer)[kPolicyEntryRoom], const CHAR16 *Name, UINT32 MinSize,
                  UINT32 MaxSize, UINT32 MustHave, UINT32 CantHave, UINT8 Type,
                  const CHAR16 *StateName OPTIONAL) {
  ZeroMem(Buffer, sizeof(Buffer));
  VARIABLE_POLICY_ENTRY Head = {};
  Head.Version = VARIABLE_POLICY_ENTRY_REVISION;
  Head.Namespace = gOrnPasswordVariableGuid;
  Head.MinSize = MinSize;
  Head.MaxSize = MaxSize;
  Head.AttributesMustHave = MustHave;
  Head.AttributesCantHave = CantHave;
  Head.LockPolicyType = Type;
  UINTN At = sizeof(Head);
  if (StateName != nullptr) {
    VARIABLE_LOCK_ON_VAR_STATE_POLICY State = {};
    State.Namespace = gOrnPasswordVariableGuid;
    State.Value = kLockStateArmed;
    CopyMem(Buffer + At, &State, sizeof(State));
    At += sizeof(State);
    UINTN Bytes = PutName(Buffer + At, sizeof(Buffer) - At, StateName);
    if (Bytes == 0) {
      return 0;
    }
    At += Bytes;
  }
  Head.OffsetToName = (UINT16)At;
  UINTN Bytes = PutName(Buffer + At, sizeof(Buffer) - At, Name);
  if (Bytes == 0) {
    return 0;
  }
  At += Bytes;
  Head.Size = (UINT16)At;
  CopyMem(Buffer, &Head, sizeof(Head));
  return At;
}

EFI_STATUS RegisterPolicy(EDKII_VARIABLE_POLICY_PROTOCOL *Policy, const UINT8 *Entry, UINTN Size) {
  if (Size == 0) {
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_STATUS Status =
      Policy->RegisterVariablePolicy(reinterpret_cast<const VARIABLE_POLICY_ENTRY *>(Entry));
  // A policy registered before (a second start of the driver) protects as well.
  return Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : Status;
}

VOID EFIAPI OnReadyToBoot(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Event;
  (void)Context;
  PwdRecordLockArm();
}

/**
  A password accepted in an older form is stored as a salted hash at once, in
  that field's place; the other field and the logo byte stay as read. When no
  hash can be made (no random source) the field stays as it is and is
  accepted again next time.
**/
VOID UpgradeField(PASSWORD_VARIABLE *Variable, CHAR16 *Field, const CHAR16 *Typed) {
  CHAR16 *Hash = PwdEncode(const_cast<CHAR16 *>(Typed), PASSWORD_FIELD_SIZE);
  if (Hash == nullptr || Hash == Typed) {
    Milestone("orn-setup: password kept in its older form\n");
    return;
  }
  CopyMem(Field, Hash, PASSWORD_FIELD_SIZE);
  SecureZeroMem(Hash, PASSWORD_FIELD_SIZE);
  FreeAndNull(&Hash);
  EFI_STATUS Status;
  if (VarTableGetCount() > VARIDX_ENGINE_SETTINGS) {
    Status = VarWrite(VARIDX_ENGINE_SETTINGS, Variable, sizeof(*Variable));
  } else {
    // Before the setup data is read: straight to the store, with the attributes it has.
    PASSWORD_VARIABLE Current;
    UINTN Size = sizeof(Current);
    UINT32 Attributes = 0;
    Status = gRT->GetVariable(const_cast<CHAR16 *>(u"ORNHLXSetup"), &gOrnPasswordVariableGuid,
                              &Attributes, &Size, &Current);
    SecureZeroMem(&Current, sizeof(Current));
    if (!EFI_ERROR(Status)) {
      Status = gRT->SetVariable(const_cast<CHAR16 *>(u"ORNHLXSetup"), &gOrnPasswordVariableGuid,
                                Attributes, sizeof(*Variable), Variable);
    }
  }
  Milestone(EFI_ERROR(Status) ? "orn-setup: password hash not stored\n"
                              : "orn-setup: password stored as a hash\n");
}

} // namespace

EFI_STATUS PwdRecordLockInstall(VOID) {
  EDKII_VARIABLE_POLICY_PROTOCOL *Policy = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEdkiiVariablePolicyProtocolGuid, nullptr,
                                          reinterpret_cast<VOID **>(&Policy));
  if (EFI_ERROR(Status) || Policy == nullptr || Policy->RegisterVariablePolicy == nullptr) {
    Milestone("orn-setup: password record lock: no variable policy protocol\n");
    return EFI_NOT_FOUND;
  }
  UINT8 Entry[kPolicyEntryRoom];
  // The state variable first: once it exists nobody changes or deletes it, so
  // the lock, once armed, stays until the next power-on.
  Status = RegisterPolicy(Policy, Entry,
                          BuildPolicy(Entry, mLockStateName, 1, 1, kLockStateAttributes,
                                      EFI_VARIABLE_NON_VOLATILE,
                                      VARIABLE_POLICY_TYPE_LOCK_ON_CREATE, nullptr));
  if (!EFI_ERROR(Status)) {
    Status = RegisterPolicy(Policy, Entry,
                            BuildPolicy(Entry, u"ORNHLXSetup", VARIABLE_POLICY_NO_MIN_SIZE,
                                        VARIABLE_POLICY_NO_MAX_SIZE, VARIABLE_POLICY_NO_MUST_ATTR,
                                        VARIABLE_POLICY_NO_CANT_ATTR,
                                        VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE, mLockStateName));
  }
  if (EFI_ERROR(Status)) {
    Milestone(Status == EFI_WRITE_PROTECTED
                  ? "orn-setup: password record lock: policy interface already locked\n"
                  : "orn-setup: password record lock: policy refused\n");
    return Status;
  }
  if (mLockArmEvent == nullptr) {
    Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, nullptr,
                                &gEfiEventReadyToBootGuid, &mLockArmEvent);
    if (EFI_ERROR(Status)) {
      mLockArmEvent = nullptr;
      return Status;
    }
  }
  Milestone("orn-setup: password record lock registered\n");
  return EFI_SUCCESS;
}

EFI_STATUS PwdRecordLockArm(VOID) {
  if (gRT == nullptr) {
    return EFI_NOT_READY;
  }
  UINT8 Armed = kLockStateArmed;
  EFI_STATUS Status =
      gRT->SetVariable(const_cast<CHAR16 *>(mLockStateName), &gOrnPasswordVariableGuid,
                       kLockStateAttributes, sizeof(Armed), &Armed);
  // Armed before, in this boot: the state variable cannot be written again.
  if (Status == EFI_WRITE_PROTECTED) {
    return EFI_SUCCESS;
  }
  Milestone(EFI_ERROR(Status) ? "orn-setup: password record lock not armed\n"
                              : "orn-setup: password record locked\n");
  return Status;
}

EFI_STATUS PwdReadVariable(OUT VOID **Buffer, IN VOID *Unused, OUT UINTN *Size) {
  (void)Unused;
  if (Buffer == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  *Size = 0;
  UINTN Read = 0;
  VOID *Data = nullptr;
  if (VarTableGetCount() > VARIDX_ENGINE_SETTINGS) {
    Data = VarCacheCopyVariable(VARIDX_ENGINE_SETTINGS, &Read);
    if (Data != nullptr && Read != sizeof(PASSWORD_VARIABLE)) {
      FreeVariable(&Data, Read);
    }
    if (Data == nullptr) {
      Data = VarRead(VARIDX_ENGINE_SETTINGS, &Read);
    }
  } else {
    // Before the setup data is read there is only the store.
    Data = VarReadAlloc(u"ORNHLXSetup", &gOrnPasswordVariableGuid, nullptr, &Read);
  }
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Buffer = Data;
  *Size = Read;
  return EFI_SUCCESS;
}

UINT32 PwdGetSetMask(VOID) {
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(PwdReadVariable(&Data, nullptr, &Size))) {
    return 0;
  }
  UINT32 Mask = 0;
  if (Size == sizeof(PASSWORD_VARIABLE)) {
    const PASSWORD_VARIABLE *Variable = static_cast<const PASSWORD_VARIABLE *>(Data);
    if (PwdFieldIsSet(Variable->UserPassword, PASSWORD_FIELD_SIZE)) {
      Mask |= PWD_SET_USER;
    }
    if (PwdFieldIsSet(Variable->AdminPassword, PASSWORD_FIELD_SIZE)) {
      Mask |= PWD_SET_ADMIN;
    }
  }
  FreeVariable(&Data, Size);
  return Mask;
}

CHAR16 *PwdEncode(IN CHAR16 *Text, IN UINTN Size) {
  if (Text == nullptr) {
    return nullptr;
  }
  if (Size < sizeof(CHAR16) || Text[0] == 0) {
    return Text;
  }
  CHAR16 *Copy = static_cast<CHAR16 *>(MemAllocZeroed(Size));
  if (Copy != nullptr && EFI_ERROR(PwdEncodeField(Text, Size, Copy))) {
    FreeAndNull(&Copy);
  }
  return Copy;
}

BOOLEAN PwdControlHasValue(IN const CONTROL_INFO *Control) {
  return PasswordCtlHasValue(Control);
}

UINT32 PwdCheckTyped(IN const CHAR16 *Typed) {
  if (Typed == nullptr) {
    return PWD_LEVEL_NONE;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(PwdReadVariable(&Data, nullptr, &Size))) {
    return PWD_LEVEL_NONE;
  }
  UINT32 Level = PWD_LEVEL_NONE;
  if (Size == sizeof(PASSWORD_VARIABLE)) {
    PASSWORD_VARIABLE *Variable = static_cast<PASSWORD_VARIABLE *>(Data);
    CHAR16 *Matched = nullptr;
    if (PwdVerifyField(Variable->AdminPassword, PASSWORD_FIELD_SIZE, Typed)) {
      Level = PWD_LEVEL_ADMIN;
      Matched = Variable->AdminPassword;
    } else if (PwdVerifyField(Variable->UserPassword, PASSWORD_FIELD_SIZE, Typed)) {
      Level = PWD_LEVEL_USER;
      Matched = Variable->UserPassword;
    }
    if (Matched != nullptr && !PwdFieldIsHash(Matched, PASSWORD_FIELD_SIZE)) {
      UpgradeField(Variable, Matched, Typed);
    }
  }
  FreeVariable(&Data, Size);
  return Level;
}

EFI_STATUS PwdSetAccessLevel(IN UINT32 Level) {
  if (Level != PWD_LEVEL_NONE && Level != PWD_LEVEL_USER && Level != PWD_LEVEL_ADMIN) {
    return EFI_INVALID_PARAMETER;
  }
  gAccessLevel = Level;
  if (Level == PWD_LEVEL_NONE) {
    return EFI_SUCCESS;
  }
  UINT8 Access = Level == PWD_LEVEL_USER ? 1 : 0;
  if (gRT == nullptr) {
    return EFI_NOT_READY;
  }
  return gRT->SetVariable(const_cast<CHAR16 *>(u"SystemAccess"), &gOrnSystemAccessVariableGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Access), &Access);
}

EFI_STATUS PwdDrawBox(IN UINT16 TitleId, IN UINTN Width, OUT UINTN *Column, OUT UINTN *Row) {
  if (Column == nullptr || Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (UseOverride()) {
    return gPostUiOverride->DrawPasswordBox(TitleId, Width, Column, Row);
  }
  ConsoleToTextMode();
  // The console follows the engine's geometry (80 x 24 when its mode is unknown).
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST != nullptr ? gST->ConOut : nullptr;
  UINTN ConsoleColumns = 0, ConsoleRows = 0;
  if (Out == nullptr || Out->Mode == nullptr ||
      EFI_ERROR(Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &ConsoleColumns, &ConsoleRows))) {
    ScreenSetGeometry(80, 24);
    ScreenSelectTextMode();
  } else if (ConsoleColumns != gScreenColumns || ConsoleRows != gScreenRows) {
    ScreenSelectTextMode();
  }
  GfxClearScreen();
  ScreenFlush();

  UINT64 Columns = gScreenColumns, Rows = gScreenRows;
  CHAR16 *Title = HiiFetchString(HII_HANDLE_ENGINE, TitleId, nullptr);
  UINTN TitleCells = ScreenTextCells(Title);
  UINT64 BoxWidth = Width + 4;
  if (TitleCells + 6 > BoxWidth) {
    BoxWidth = TitleCells + 6;
  }
  UINT16 Lines = 1;
  CHAR16 *Wrapped = nullptr;
  if (BoxWidth >= Columns - 2) {
    BoxWidth = Columns - 2;
    if (Title != nullptr) {
      Wrapped = ScreenWrapText(Title, BoxWidth - 4, &Lines);
    }
  }
  if (Lines == 0) {
    Lines = 1;
  }
  UINT64 Top = Rows > 5 ? (Rows - 5) / 2 : 0;
  UINT64 Left = Columns > BoxWidth + 2 ? (Columns - BoxWidth - 2) / 2 : 0;
  ScreenFillRect(Left, Top, BoxWidth, Lines + 4, PWD_BOX_ATTRIBUTE);
  ScreenDrawFrame(Left, Top, BoxWidth, Lines + 4);
  if (Wrapped != nullptr) {
    ScreenDrawTextBlock(Left + 2, Top + 1, BoxWidth - 4, Lines, Wrapped, PWD_BOX_ATTRIBUTE);
  } else if (Title != nullptr) {
    ScreenDrawString(Left + 2, Top + 1, Title, PWD_BOX_ATTRIBUTE);
  }
  FreeAndNull(&Wrapped);
  FreeAndNull(&Title);
  // Two columns in from the box's left edge, where the title starts too,
  // also when the title widened the box; so it never covers the frame.
  *Column = (UINTN)(Left + 2);
  *Row = Top + Lines + 1;
  ScreenMarkDirty(Top, Top + Lines + 3);
  ScreenFlush();
  return EFI_SUCCESS;
}

EFI_STATUS PwdShowError(IN UINTN Width, IN UINT16 StringId, IN UINTN Column, IN UINTN Row,
                        IN BOOLEAN Wait) {
  if (UseOverride()) {
    return gPostUiOverride->ShowPasswordError(Width, StringId, Column, Row, Wait);
  }
  CHAR16 *Message = HiiFetchString(HII_HANDLE_ENGINE, StringId, nullptr);
  ScreenFillRect(Column, Row, Width, 1, PWD_BOX_ATTRIBUTE);
  if (Message != nullptr) {
    ScreenDrawString(Column, Row, Message, PWD_BOX_ATTRIBUTE);
  }
  FreeAndNull(&Message);
  ScreenMarkDirty(Row >= 2 ? Row - 2 : 0, Row + 2);
  ScreenFlush();
  if (Wait) {
    KEY_RECORD Key = {};
    while (!EFI_ERROR(WaitKey(&Key)) && Key.UnicodeChar != CHAR_CARRIAGE_RETURN) {
    }
    ScreenFillRect(Column, Row, Width, 1, PWD_BOX_ATTRIBUTE);
    ScreenMarkDirty(Row, Row);
    ScreenFlush();
  }
  return EFI_SUCCESS;
}

EFI_STATUS PwdReadText(OUT CHAR16 *Buffer, IN UINTN MaxChars, IN UINTN Column, IN UINTN Row) {
  if (Buffer == nullptr || MaxChars == 0) {
    return EFI_INVALID_PARAMETER;
  }
  SecureZeroMem(Buffer, (MaxChars + 1) * sizeof(CHAR16));
  if (UseOverride()) {
    EFI_STATUS Status = gPostUiOverride->ReadPasswordText(Buffer, MaxChars, Column, Row, 0);
    // The other driver's text is bounded here, whatever it wrote.
    Buffer[MaxChars] = 0;
    return Status;
  }
  UINTN Length = 0;
  DrawField(0, MaxChars, Column, Row);
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    KEY_RECORD Key = {};
    Status = WaitKey(&Key);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (Key.ScanCode == SCAN_ESC) {
      SecureZeroMem(Buffer, (MaxChars + 1) * sizeof(CHAR16));
      Status = EFI_ABORTED;
      break;
    }
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      break;
    }
    if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Length > 0) {
        Buffer[--Length] = 0;
      }
    } else if (Key.UnicodeChar >= 32 && Key.UnicodeChar <= 126) {
      if (Length < MaxChars) {
        Buffer[Length++] = Key.UnicodeChar;
      }
    } else if (Key.UnicodeChar == CHAR_NULL && Key.ScanCode == SCAN_NULL) {
      HookKeyRejected();
    }
    SecureZeroMem(&Key, sizeof(Key));
    DrawField(Length, MaxChars, Column, Row);
  }
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  return Status;
}

UINT32 PwdPrompt(IN UINTN Mode, IN OUT UINTN *Attempts) {
  (void)Mode;
  UINTN Left = Attempts == nullptr ? PWD_PROMPT_ATTEMPTS : *Attempts;
  if (Left > PWD_PROMPT_ATTEMPTS) {
    Left = PWD_PROMPT_ATTEMPTS;
  }
  FireProtocolNotify(&gOrnPasswordPromptStartEventGuid);
  SendStatusCode(EFI_PROGRESS_CODE, PWD_STATUS_PROMPT_STARTED);
  HookCheckPostKeys(nullptr, nullptr);
  if (gST != nullptr && gST->ConIn != nullptr) {
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  SCREEN_BUFFER *Saved = PopupSaveScreen();

  UINTN Width = PromptFieldWidth();
  UINTN Column = 0, Row = 0;
  PwdDrawBox(STR_ENTER_PASSWORD, Width, &Column, &Row);
  Milestone("orn-setup: password prompt\n");
  UINT32 Mask = PwdGetSetMask();
  UINT32 Level = PWD_LEVEL_NONE;
  CHAR16 Typed[PWD_PROMPT_CHARS + 1];
  while (Left > 0) {
    EFI_STATUS Status = PwdReadText(Typed, PWD_PROMPT_CHARS, Column, Row);
    if (Status == EFI_ABORTED) {
      continue;
    }
    if (EFI_ERROR(Status)) {
      // No keyboard, or a time-out: nothing more can be typed.
      break;
    }
    UINT32 Matched = PwdCheckTyped(Typed);
    SecureZeroMem(Typed, sizeof(Typed));
    // A level counts only when its password is set.
    if ((Matched == PWD_LEVEL_ADMIN && (Mask & PWD_SET_ADMIN)) ||
        (Matched == PWD_LEVEL_USER && (Mask & PWD_SET_USER))) {
      Level = Matched;
      break;
    }
    Left--;
    Milestone("orn-setup: password wrong\n");
    PwdShowError(Width, STR_INVALID_PASSWORD, Column, Row, Left > 0);
  }
  SecureZeroMem(Typed, sizeof(Typed));

  if (Level != PWD_LEVEL_NONE) {
    ScreenReset();
    ScreenFlush();
    // Without an administrator password the user password holder is the administrator.
    if (!(Mask & PWD_SET_ADMIN)) {
      Level = PWD_LEVEL_ADMIN;
    }
    PwdSetAccessLevel(Level);
    FireProtocolNotify(Level == PWD_LEVEL_ADMIN ? &gOrnAdminLoginEventGuid
                                                : &gOrnUserLoginEventGuid);
  } else {
    FireProtocolNotify(&gOrnPasswordFailedEventGuid);
    SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, PWD_STATUS_PROMPT_FAILED);
    PwdShowError(Width, STR_INVALID_PASSWORD, Column, Row, FALSE);
  }
  FireProtocolNotify(&gOrnPasswordPromptEndEventGuid);
  PopupRestoreScreen(&Saved);
  if (Attempts != nullptr) {
    *Attempts = Left;
  }
  return Level;
}

VOID PwdHaltSystem(VOID) {
  // Nothing of POST goes on: no POST key is taken, and no console that
  // arrives later brings up the sign-on, and its prompt, once more.
  PostStopKeyPoll();
  PostCloseConsoleNotifies();
  ShowStopped();
  Milestone("orn-setup: stopped after wrong passwords\n");
  // The boot prompt runs from the console-arrival notification, above
  // TPL_APPLICATION, where a wait for a key is refused and the stop could
  // only poll. It never returns to that caller, so it may go down to
  // TPL_APPLICATION: the processor then idles until a key, and a board with
  // nothing left to wake it ends its boot halted.
  gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);
  for (;;) {
    EFI_INPUT_KEY Key = {};
    UINTN Index = 0;
    if (gST == nullptr || gST->ConIn == nullptr) {
      gBS->Stall(kStoppedPollMicroseconds);
      continue;
    }
    BOOLEAN Waited = !EFI_ERROR(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index));
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      Milestone("orn-setup: stopped, key ignored\n");
    }
    SecureZeroMem(&Key, sizeof(Key));
    if (!Waited) {
      gBS->Stall(kStoppedPollMicroseconds);
    }
  }
}

EFI_STATUS EFIAPI PwdCheckAtBoot(VOID) {
  if (gAccessLevel != PWD_LEVEL_NONE) {
    return EFI_SUCCESS;
  }
  if (!(PwdGetSetMask() & PWD_SET_USER)) {
    return EFI_SUCCESS;
  }
  UINTN Attempts = PWD_PROMPT_ATTEMPTS;
  if (PwdPrompt(PWD_MODE_BOOT, &Attempts) == PWD_LEVEL_NONE) {
    PwdHaltSystem();
  }
  return (EFI_STATUS)1;
}

EFI_STATUS EFIAPI PwdCheckUserPsw(VOID) {
  UINT8 Check = 0;
  UINTN Size = sizeof(Check);
  EFI_STATUS Status = gRT == nullptr
                          ? EFI_NOT_READY
                          : gRT->GetVariable(const_cast<CHAR16 *>(u"CheckUserPSW"),
                                             &gOrnCheckUserPswVariableGuid, nullptr, &Size, &Check);
  if (EFI_ERROR(Status)) {
    Check = 0;
  }
  const UINT8 *Policy = static_cast<const UINT8 *>(gPasswordPolicy);
  if (Policy == nullptr || Policy[kPolicyByteEnabled] == 0 || Policy[kPolicyByteForce] == 1 ||
      Check != 0) {
    return PwdCheckAtBoot();
  }
  return Status & ~(EFI_STATUS)0xFF;
}

EFI_STATUS EFIAPI PwdCheckAtSetupEntry(VOID) {
  if (gAccessLevel != PWD_LEVEL_NONE) {
    return EFI_SUCCESS;
  }
  if (!(PwdGetSetMask() & PWD_SET_ADMIN)) {
    PwdSetAccessLevel(PWD_LEVEL_ADMIN);
    return EFI_SUCCESS;
  }
  UINTN Attempts = PWD_PROMPT_ATTEMPTS;
  if (PwdPrompt(PWD_MODE_SETUP, &Attempts) == PWD_LEVEL_NONE) {
    PwdHaltSystem();
  }
  return (EFI_STATUS)1;
}
