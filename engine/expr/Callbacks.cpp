/** @file
  Configuration-access callbacks of interactive questions.

  Around a value change the driver sees CHANGING with the new value while
  the cache still holds the old one, so that it can refuse; what it leaves
  in the value is what the cache keeps. Drivers may call back into the
  engine (Form Browser 2, their own forms) from inside a callback, so the
  flags are saved and restored around each call rather than cleared.
**/
#include "engine/expr/Callbacks.h"

#include "engine/HiiHelpers.h"
#include "engine/Services.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/Password.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "engine/ifr/IfrFields.h"

BOOLEAN gBrowserCallbackAllowed = FALSE;
BOOLEAN gFormDiscarded = FALSE;
EFI_BROWSER_ACTION gCallbackAction = 0;
UINT16 gOrderedListEntryCount = 0;

/// Callback calls under way (a driver's callback may lead to another).
static UINTN mCallbackDepth = 0;

/// An interactive question's value before the change, and the text typed into a password.
static UINT8 *mPreviousValue = nullptr;
static UINTN mPreviousSize = 0;
static UINT8 *mTypedValue = nullptr;
static UINTN mTypedSize = 0;

/// Room of a callback value (EFI_IFR_TYPE_VALUE).
#define CALLBACK_VALUE_SIZE 22
/// Engine control type of a REF (the main page's entries among them).
#define CONTROL_TYPE_REF 0x01

static const UINT8 *ControlOpcode(const CONTROL_INFO *Control) {
  return reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
}

static EFI_HII_HANDLE ControlHandle(const CONTROL_INFO *Control) {
  return reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle);
}

/// The bytes the question's value takes in its store.
static UINTN QuestionSize(const UINT8 *Opcode) {
  if (IfrOpCode(Opcode) == EFI_IFR_ORDERED_LIST_OP) {
    UINT8 Type = 0;
    UINTN Element = 0;
    IfrGetOptionValueType(Opcode, &Type, &Element);
    return Element * gOrderedListEntryCount;
  }
  return IfrGetStorageWidth(Opcode);
}

static VOID DropPrevious(VOID) {
  FreeAndNull(&mPreviousValue);
  mPreviousSize = 0;
}

static VOID DropTyped(VOID) {
  if (mTypedValue != nullptr) {
    SecureZeroMem(mTypedValue, mTypedSize);
  }
  FreeAndNull(&mTypedValue);
  mTypedSize = 0;
}

//
// ---- the driver's Callback -----------------------------------------------------
//

static EFI_STATUS LocateAccess(EFI_HII_HANDLE Handle, EFI_HII_CONFIG_ACCESS_PROTOCOL **Access) {
  HiiLocateProtocols();
  if (gHiiDatabase == nullptr || gBS == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, Handle, &Driver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid,
                             reinterpret_cast<VOID **>(Access));
}

static EFI_STATUS RunFixup(VOID) {
  EFI_STATUS (*Fixup)(VOID) = EngineFrontEndServices()->CallbackFixup;
  return Fixup == nullptr ? EFI_SUCCESS : Fixup();
}

EFI_STATUS ConfigAccessCallback(EFI_HII_HANDLE Handle, UINT16 QuestionId, UINT8 Type,
                                EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION Action) {
  if (mCallbackDepth >= CURRENT_HANDLE_STACK_DEPTH) {
    return EFI_ACCESS_DENIED;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  EFI_STATUS Status = LocateAccess(Handle, &Access);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Access == nullptr || Access->Callback == nullptr) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN WasInCallback = gInDriverCallback;
  BOOLEAN WasAllowed = gBrowserCallbackAllowed;
  EFI_BROWSER_ACTION OuterAction = gCallbackAction;
  gInDriverCallback = TRUE;
  gBrowserCallbackAllowed = TRUE;
  gCallbackAction = Action;
  mCallbackDepth++;
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  Status = Access->Callback(Access, Action, QuestionId, Type, Value, &Request);
  mCallbackDepth--;
  gCallbackAction = OuterAction;
  gBrowserCallbackAllowed = WasAllowed;
  gInDriverCallback = WasInCallback;
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_STATUS Fixup = RunFixup();
  if (Request != EFI_BROWSER_ACTION_REQUEST_NONE) {
    EFI_STATUS (*Apply)(UINT64) = EngineFrontEndServices()->ApplyActionRequest;
    return Apply == nullptr ? EFI_SUCCESS : Apply(Request);
  }
  return Fixup;
}

EFI_STATUS ConfigAccessNotifyChanged(EFI_HII_HANDLE Handle, UINT16 QuestionId, UINT64 Value) {
  if (mCallbackDepth >= CURRENT_HANDLE_STACK_DEPTH) {
    return EFI_ACCESS_DENIED;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  EFI_STATUS Status = LocateAccess(Handle, &Access);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Access == nullptr || Access->Callback == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Buffer[CALLBACK_VALUE_SIZE] = {0};
  CopyMem(Buffer, &Value, sizeof(Value));
  BOOLEAN WasInCallback = gInDriverCallback;
  gInDriverCallback = TRUE;
  mCallbackDepth++;
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  Status =
      Access->Callback(Access, EFI_BROWSER_ACTION_CHANGED, QuestionId, EFI_IFR_TYPE_NUM_SIZE_64,
                       reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Buffer), &Request);
  mCallbackDepth--;
  gInDriverCallback = WasInCallback;
  return EFI_ERROR(Status) ? Status : RunFixup();
}

/// One call with the control's handle current.
static EFI_STATUS CallForControl(const CONTROL_INFO *Control, UINT16 QuestionId, UINT8 Type,
                                 UINT8 *Value, EFI_BROWSER_ACTION Action) {
  // Refused before the push: a full handle stack would lose its top entry.
  if (mCallbackDepth >= CURRENT_HANDLE_STACK_DEPTH) {
    return EFI_ACCESS_DENIED;
  }
  CurrentHandlePush(ControlHandle(Control), Control->VariableIndex);
  gFormDiscarded = FALSE;
  EFI_STATUS Status = ConfigAccessCallback(ControlHandle(Control), QuestionId, Type,
                                           reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Value), Action);
  CurrentHandlePop();
  return Status;
}

//
// ---- a control's callbacks ----------------------------------------------------
//

/// The value of a question as the driver is sent it.
typedef struct {
  UINT8 Type;
  UINT8 *Value;  ///< at least CALLBACK_VALUE_SIZE bytes
  UINTN Size;    ///< the question's bytes in its store (0: nothing written back)
  UINTN Offset;  ///< in the question's variable
  CHAR16 *Text;  ///< PASSWORD and STRING: the text, Size + 2 bytes
  UINT16 TextId; ///< its temporary string
} CALLBACK_VALUE;

static VOID FreeCallbackValue(const CONTROL_INFO *Control, CALLBACK_VALUE *Value) {
  if (Value->TextId != 0) {
    HiiUpdateStringAllLanguages(ControlHandle(Control), Value->TextId);
  }
  if (Value->Text != nullptr) {
    SecureZeroMem(Value->Text, Value->Size + sizeof(CHAR16));
  }
  FreeAndNull(&Value->Text);
  if (Value->Value != nullptr) {
    SecureZeroMem(Value->Value,
                  Value->Size > CALLBACK_VALUE_SIZE ? Value->Size : CALLBACK_VALUE_SIZE);
  }
  FreeAndNull(&Value->Value);
}

/// Builds the value of a question (not FORM_OPEN); EFI_UNSUPPORTED for opcodes without callbacks.
static EFI_STATUS BuildValue(const CONTROL_INFO *Control, CALLBACK_VALUE *Out) {
  const UINT8 *Opcode = ControlOpcode(Control);
  if (Opcode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Op = IfrOpCode(Opcode);
  BOOLEAN IsText = Op == EFI_IFR_PASSWORD_OP || Op == EFI_IFR_STRING_OP;
  UINTN Size = Op == EFI_IFR_ACTION_OP || Op == EFI_IFR_REF_OP ? 0 : QuestionSize(Opcode);
  UINTN Room = Size > CALLBACK_VALUE_SIZE ? Size : CALLBACK_VALUE_SIZE;
  Out->Value = static_cast<UINT8 *>(MemAllocZeroed(Room + sizeof(CHAR16)));
  if (Out->Value == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  switch (Op) {
  case EFI_IFR_ACTION_OP:
    Out->Type = EFI_IFR_TYPE_OTHER;
    if (IfrOpLength(Opcode) >= sizeof(EFI_IFR_ACTION)) {
      CopyMem(Out->Value, Opcode + IFR_FIELD(EFI_IFR_ACTION, QuestionConfig), sizeof(UINT16));
    }
    return EFI_SUCCESS;
  case EFI_IFR_REF_OP:
    Out->Type = EFI_IFR_TYPE_REF;
    return EFI_SUCCESS;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    Out->Type = (UINT8)(IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags)) & EFI_IFR_NUMERIC_SIZE);
    break;
  case EFI_IFR_CHECKBOX_OP:
    Out->Type = EFI_IFR_TYPE_BOOLEAN;
    break;
  case EFI_IFR_PASSWORD_OP:
  case EFI_IFR_STRING_OP:
    Out->Type = EFI_IFR_TYPE_STRING;
    break;
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
  case EFI_IFR_ORDERED_LIST_OP:
    Out->Type = EFI_IFR_TYPE_BUFFER;
    break;
  default:
    return EFI_UNSUPPORTED;
  }
  Out->Size = Size;
  Out->Offset = IfrGetVarOffset(Opcode);
  UINT8 *Bytes = Out->Value;
  if (IsText) {
    Out->Text = static_cast<CHAR16 *>(MemAllocZeroed(Size + sizeof(CHAR16)));
    if (Out->Text == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Bytes = reinterpret_cast<UINT8 *>(Out->Text);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Op == EFI_IFR_PASSWORD_OP && mTypedValue != nullptr) {
    CopyMem(Bytes, mTypedValue, mTypedSize < Size ? mTypedSize : Size);
  } else if (Size != 0) {
    Status = VarCacheGetValue(Control->VariableIndex, Out->Offset, Size, Bytes, FALSE);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The driver decides while the cache still holds the value from before the change.
  if (mPreviousValue != nullptr && Size != 0) {
    VarCacheSetValue(Control->VariableIndex, Out->Offset,
                     mPreviousSize < Size ? mPreviousSize : Size, mPreviousValue);
  }
  if (IsText) {
    EFI_STRING_ID Id = HiiStoreStringAllLanguages(ControlHandle(Control), 0, Out->Text);
    if (Id == HII_STRING_ID_INVALID) {
      return EFI_OUT_OF_RESOURCES;
    }
    Out->TextId = Id;
    CopyMem(Out->Value, &Id, sizeof(Id));
  }
  return EFI_SUCCESS;
}

/// Writes what the driver left in the value into the cache when it differs from there.
static VOID WriteBack(const CONTROL_INFO *Control, CALLBACK_VALUE *Value) {
  if (Value->Size == 0) {
    return;
  }
  const UINT8 *Source = Value->Value;
  CHAR16 *Text = nullptr;
  if (Value->Text != nullptr) {
    UINT16 Id = 0;
    CopyMem(&Id, Value->Value, sizeof(Id));
    CHAR16 *Fetched = HiiFetchString(ControlHandle(Control), Id, nullptr);
    Text = static_cast<CHAR16 *>(MemAllocZeroed(Value->Size + sizeof(CHAR16)));
    if (Text == nullptr) {
      WipeAndFreeStr(&Fetched);
      return;
    }
    EFI_STATUS Status = EFI_SUCCESS;
    if (ControlIsPasswordQuestion(Control)) {
      Status = Fetched == nullptr ? EFI_NOT_FOUND : PwdEncodeField(Fetched, Value->Size, Text);
    } else if (Fetched != nullptr) {
      UINTN Bytes = WideStrLen(Fetched) * sizeof(CHAR16);
      CopyMem(Text, Fetched, Bytes < Value->Size ? Bytes : Value->Size);
    }
    WipeAndFreeStr(&Fetched);
    // A password that could not be hashed keeps the one stored before:
    // writing the wiped field would clear it.
    if (EFI_ERROR(Status)) {
      FreeAndNull(&Text);
      return;
    }
    Source = reinterpret_cast<const UINT8 *>(Text);
  }
  UINT8 *Cached = static_cast<UINT8 *>(MemAllocZeroed(Value->Size));
  if (Cached != nullptr && (EFI_ERROR(VarCacheGetValue(Control->VariableIndex, Value->Offset,
                                                       Value->Size, Cached, FALSE)) ||
                            CompareBuffers(Cached, Source, Value->Size) != 0)) {
    VarCacheSetValue(Control->VariableIndex, Value->Offset, Value->Size, Source);
  }
  if (Cached != nullptr) {
    SecureZeroMem(Cached, Value->Size);
  }
  FreeAndNull(&Cached);
  if (Text != nullptr) {
    SecureZeroMem(Text, Value->Size + sizeof(CHAR16));
  }
  FreeAndNull(&Text);
}

/// The questions whose CHANGING is followed by CHANGED: every one but a REF.
static BOOLEAN SendsChanged(UINT8 Op) {
  return IfrIsQuestionOpcode(Op) && Op != EFI_IFR_REF_OP;
}

static EFI_STATUS RunTypeAction(UINTN RunType, EFI_BROWSER_ACTION *Action) {
  switch (RunType) {
  case CALLBACK_RUN_VALUE_CHANGED:
    *Action = EFI_BROWSER_ACTION_CHANGING;
    return EFI_SUCCESS;
  case CALLBACK_RUN_RETRIEVE:
  case CALLBACK_RUN_FORM_OPEN:
  case CALLBACK_RUN_FORM_CLOSE:
  case CALLBACK_RUN_DEFAULT_STANDARD:
  case CALLBACK_RUN_DEFAULT_MANUFACTURING:
    *Action = RunType;
    return EFI_SUCCESS;
  default:
    return EFI_UNSUPPORTED;
  }
}

EFI_STATUS ControlRunCallback(const CONTROL_INFO *Control, UINT16 QuestionId, UINTN Reserved,
                              UINTN RunType) {
  (void)Reserved;
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_BROWSER_ACTION Action = 0;
  EFI_STATUS Status = RunTypeAction(RunType, &Action);
  if (EFI_ERROR(Status) || Control->HiiHandle == CONTROL_HANDLE_ENGINE) {
    return Status;
  }
  CALLBACK_VALUE Value;
  ZeroMem(&Value, sizeof(Value));
  const UINT8 *Opcode = ControlOpcode(Control);
  UINT8 Op = Opcode == nullptr ? 0 : IfrOpCode(Opcode);
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    Value.Type = EFI_IFR_TYPE_UNDEFINED;
    Value.Value = static_cast<UINT8 *>(MemAllocZeroed(CALLBACK_VALUE_SIZE));
    Status = Value.Value == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  } else {
    Status = BuildValue(Control, &Value);
  }
  if (!EFI_ERROR(Status)) {
    Status = CallForControl(Control, QuestionId, Value.Type, Value.Value, Action);
    // UNSUPPORTED: the driver takes no part in CHANGING; the change stands,
    // and CHANGED follows (an action that commits its form acts on it alone).
    BOOLEAN Unsupported = Action == EFI_BROWSER_ACTION_CHANGING && Status == EFI_UNSUPPORTED;
    BOOLEAN Accepted = !EFI_ERROR(Status) || Status == EFI_NOT_FOUND || Unsupported;
    if (Control->ControlType != CONTROL_TYPE_REF && Accepted && Op != EFI_IFR_ACTION_OP &&
        Op != EFI_IFR_REF_OP && !gFormDiscarded && Action != EFI_BROWSER_ACTION_FORM_OPEN) {
      WriteBack(Control, &Value);
    }
    if (Control->ControlType != CONTROL_TYPE_REF && Action == EFI_BROWSER_ACTION_CHANGING &&
        (Status == EFI_SUCCESS || Unsupported) && SendsChanged(Op)) {
      CallForControl(Control, QuestionId, Value.Type, Value.Value, EFI_BROWSER_ACTION_CHANGED);
      Status = EFI_SUCCESS;
    }
  }
  FreeCallbackValue(Control, &Value);
  DropPrevious();
  DropTyped();
  return Status;
}

EFI_STATUS RefRunCallback(const CONTROL_INFO *Control, UINT16 QuestionId) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Value[CALLBACK_VALUE_SIZE] = {0};
  const UINT8 *Opcode = ControlOpcode(Control);
  UINT16 Prompt = Opcode != nullptr ? IfrGetPromptId(Opcode) : Control->PromptStringId;
  CopyMem(Value, &Prompt, sizeof(Prompt));
  return CallForControl(Control, QuestionId, EFI_IFR_TYPE_OTHER, Value,
                        EFI_BROWSER_ACTION_CHANGING);
}

static BOOLEAN IsInteractive(const CONTROL_INFO *Control) {
  return Control != nullptr && (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0;
}

VOID CallbackKeepOldValue(const CONTROL_INFO *Control) {
  DropPrevious();
  if (!IsInteractive(Control) || ControlOpcode(Control) == nullptr) {
    return;
  }
  const UINT8 *Opcode = ControlOpcode(Control);
  UINTN Size = QuestionSize(Opcode);
  if (Size == 0) {
    return;
  }
  mPreviousValue = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (mPreviousValue == nullptr) {
    return;
  }
  if (EFI_ERROR(VarCacheGetValue(Control->VariableIndex, IfrGetVarOffset(Opcode), Size,
                                 mPreviousValue, FALSE))) {
    DropPrevious();
    return;
  }
  mPreviousSize = Size;
}

VOID CallbackKeepNewValue(const CONTROL_INFO *Control, const CHAR16 *Text) {
  DropTyped();
  if (!IsInteractive(Control) || ControlOpcode(Control) == nullptr || Text == nullptr) {
    return;
  }
  UINTN Size = IfrGetStorageWidth(ControlOpcode(Control));
  if (Size == 0) {
    return;
  }
  mTypedValue = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (mTypedValue == nullptr) {
    return;
  }
  // The text may be shorter than the field: the rest stays zero.
  UINTN Bytes = (WideStrLen(Text) + 1) * sizeof(CHAR16);
  CopyMem(mTypedValue, Text, Bytes < Size ? Bytes : Size);
  mTypedSize = Size;
}

EFI_STATUS CallbackAllControls(UINTN RunType) {
  BOOLEAN WasAllowed = gBrowserCallbackAllowed;
  gBrowserCallbackAllowed = TRUE;
  // A driver may rebuild the tables from inside its callback: records are
  // looked up again by index on every step.
  for (UINTN Index = 0; Index < PageTableGetCount(); Index++) {
    for (UINTN At = 0;; At++) {
      PAGE_INFO *Page = PageTableGetRecord(Index);
      if (Page == nullptr || Page->HiiHandle == 0 || At >= Page->ControlCount) {
        break;
      }
      CONTROL_INFO *Control = PageGetControl(Page, At);
      if (IsInteractive(Control)) {
        DropPrevious();
        ControlRunCallback(Control, Control->QuestionId, 0, RunType);
      }
    }
  }
  gBrowserCallbackAllowed = WasAllowed;
  return EFI_SUCCESS;
}
