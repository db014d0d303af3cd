// The graphical password dialog. It keeps the three typed texts itself (the
// bridge hands it every character the fields take) and checks and stores them
// through the text-mode control's own routines, so that both dialogs accept
// the same passwords, store the same salted hash and share one count of
// wrong current passwords per boot. Every buffer that held a typed text is
// wiped before it goes back to the pool.
#include "frontend/popup/SetupPopups.h"

#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/expr/Callbacks.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "engine/ui/KeyMap.h"
#include "engine/ui/Password.h"
#include "engine/ui/TextScreen.h"
#include "engine/vars/Varstore.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/dialog/DialogStyles.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "platform/Crypto.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

UINT8 gPasswordDialogResult = PASSWORD_RESULT_NONE;

namespace {

constexpr UINT32 kFieldKind = BINDING_KIND_PASSWORD_FIELD;
constexpr UINT32 kTextKind = 0x10030;
constexpr UINT32 kEditKindTextLimits = 201;
constexpr CHAR16 kRefused = 0x2000;
/// Node ids: the style keys, 8192 for the root.
constexpr UINT32 kIdBase = 8192 - PASSWORD_ROW_ROOT;

constexpr UINT32 Id(UINT32 LocalId) {
  return kIdBase + LocalId;
}

const NodeTemplate mPasswordRows[] = {
    {nullptr, 0, 0, 2010, 0, PASSWORD_ROW_ROOT, Id(24)},
    {nullptr, 0, 0, 1005, 24, 25, Id(25)},
    {nullptr, 0, 0, 1005, 24, 26, Id(26)},
    {nullptr, STR_ENTER_PASSWORD, 105, 1001, 24, PASSWORD_ROW_TITLE, Id(27)},
    {nullptr, 0, 0, 2002, 24, PASSWORD_ROW_LIST, Id(28)},
    {nullptr, 0, 0, 2004, 28, PASSWORD_ROW_CURRENT, Id(29)},
    {nullptr, STR_ENTER_CURRENT_PASSWORD, 105, 1001, 29, PASSWORD_ROW_CURRENT_LABEL, Id(30)},
    {nullptr, 0, 114, 1006, 29, PASSWORD_ROW_CURRENT_FIELD, Id(31)},
    {nullptr, 0, 0, 2004, 28, 32, Id(32)},
    {nullptr, STR_CREATE_NEW_PASSWORD, 105, 1001, 32, 33, Id(33)},
    {nullptr, 0, 114, 1006, 32, PASSWORD_ROW_NEW_FIELD, Id(34)},
    {nullptr, 0, 0, 2004, 28, 35, Id(35)},
    {nullptr, STR_CONFIRM_NEW_PASSWORD, 105, 1001, 35, 36, Id(36)},
    {nullptr, 0, 114, 1006, 35, PASSWORD_ROW_CONFIRM_FIELD, Id(37)},
    {OnPasswordOk, STR_BUTTON_OK, 105, 1002, 24, PASSWORD_ROW_OK, Id(38)},
    {OnPasswordCancel, STR_BUTTON_CANCEL, 105, 1002, 24, PASSWORD_ROW_CANCEL, Id(39)},
};

/// A label and its field side by side in a 560 x 44 row of the list.
#define PASSWORD_ROW_STYLE(Row, Label, Field)                                                      \
  StyleRow(Row, PROP_WIDTH, 560), StyleRow(Row, PROP_HEIGHT, 44), StyleSetEnd(Row),                \
      POPUP_TEXT_STYLE(Label, 0, 6, 250, 32, 14, 0xFFFFFFFF), StyleRow(Field, PROP_X, 260),        \
      StyleRow(Field, PROP_Y, 6), StyleRow(Field, PROP_WIDTH, 300),                                \
      StyleRow(Field, PROP_HEIGHT, 32), StyleRow(Field, PROP_FONT_SIZE, 14),                       \
      StyleRow(Field, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                               \
      StyleRow(Field, PROP_FRAME_COLOUR, 0xCC1CECFE), StyleSetEnd(Field)

const StyleEntry mPasswordStyles[] = {
    POPUP_ROOT_STYLE(Id(24)),
    POPUP_BACKDROP_STYLE(Id(25)),
    POPUP_BAND_STYLE(Id(26)),
    POPUP_TEXT_STYLE(Id(27), 232, 245, 560, 30, 18, 0xFFFFFFFF),
    StyleRow(Id(28), PROP_X, 232),
    StyleRow(Id(28), PROP_Y, 300),
    StyleRow(Id(28), PROP_WIDTH, 560),
    StyleRow(Id(28), PROP_HEIGHT, 150),
    StyleSetEnd(Id(28)),
    PASSWORD_ROW_STYLE(Id(29), Id(30), Id(31)),
    PASSWORD_ROW_STYLE(Id(32), Id(33), Id(34)),
    PASSWORD_ROW_STYLE(Id(35), Id(36), Id(37)),
    POPUP_BUTTON_STYLE(Id(38), 520, 514),
    POPUP_BUTTON_STYLE(Id(39), 660, 514),
    StyleTableEnd(),
};

UINT32 PasswordRowKind(const NodeTemplate *Row) {
  if (Row->ValueKind == 114) {
    return kFieldKind;
  }
  return Row->StringId != 0 ? kTextKind : 0;
}

const PAGE_BUILD_RULES mPasswordRules = {PAGE_RECORD_ROW, 0, PasswordRowKind, mPasswordStyles};
TEMPLATE_PAGE mPasswordPage = {};

/// The fields in tree order, and the dialog's text of each.
const UINT32 mFieldIds[] = {PASSWORD_ROW_CURRENT_FIELD, PASSWORD_ROW_NEW_FIELD,
                            PASSWORD_ROW_CONFIRM_FIELD};
constexpr UINTN kFieldCount = sizeof(mFieldIds) / sizeof(mFieldIds[0]);
enum : UINTN { kCurrent = 0, kNew = 1, kConfirm = 2 };

struct TYPED_TEXT {
  CHAR16 *Text;   ///< Capacity + 1 characters, zero-filled; NULL until the first key
  UINTN Length;   ///< characters typed
  UINTN Capacity; ///< the question's maximum
};
TYPED_TEXT mTexts[kFieldCount] = {};

/// The control the dialog is bound to (a copy of its binding; its data is the engine's).
NodeBinding mControl = {};
BOOLEAN mBound = FALSE;
/// A current password must be given (kept until the next check).
BOOLEAN mCurrentRequired = FALSE;
/// Where the dialog goes back to, and the control's own binding focused there.
LayoutNode *mReturnPage = nullptr;
NodeBinding *mReturnFocus = nullptr;

LayoutNode *FindLocal(LayoutNode *Node, UINT32 LocalId) {
  for (; Node != nullptr; Node = Node->NextSibling) {
    if (Node->LocalId == LocalId) {
      return Node;
    }
    LayoutNode *Found = FindLocal(Node->FirstChild, LocalId);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

const CONTROL_INFO *BoundControl(VOID) {
  return mBound ? static_cast<const CONTROL_INFO *>(mControl.Data) : nullptr;
}

const UINT8 *OpcodeOf(const CONTROL_INFO *Info) {
  return Info != nullptr ? reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode) : nullptr;
}

/// The question's storage: its maximum in characters, two bytes each.
UINTN StorageWidth(const CONTROL_INFO *Info) {
  const UINT8 *Opcode = OpcodeOf(Info);
  return Opcode != nullptr ? (UINTN)IfrGetMaximum(Opcode) * sizeof(CHAR16) : 0;
}

BOOLEAN FoldsCase(const CONTROL_INFO *Info) {
  return Info->VariableIndex == VARIDX_ENGINE_SETTINGS ||
         Info->VariableIndex == VARIDX_HDD_SECURITY;
}

VOID WipeText(TYPED_TEXT *Typed) {
  if (Typed->Text != nullptr) {
    SecureZeroMem(Typed->Text, (Typed->Capacity + 1) * sizeof(CHAR16));
    FreeAndNull(&Typed->Text);
  }
  Typed->Length = 0;
  Typed->Capacity = 0;
}

VOID WipeTexts(VOID) {
  for (TYPED_TEXT &Typed : mTexts) {
    WipeText(&Typed);
  }
}

/// The text of a field; an untyped field gives an empty text.
const CHAR16 *TextOf(UINTN Field) {
  return mTexts[Field].Text != nullptr ? mTexts[Field].Text : u"";
}

/// Frees a field's binding: the builder's with its record, or the dialog's copy of a control's.
VOID ReleaseFieldBinding(LayoutNode *Field) {
  NodeBinding *Binding = NodeGetBinding(Field);
  if (Binding == nullptr) {
    return;
  }
  if (Binding->Origin == NODE_ORIGIN_FRONTEND) {
    FreeAndNull(&Binding->Data);
  }
  // A copy's data is the engine's control record: not ours.
  FreeAndNull(&Binding->CachedValue);
  FreeAndNull(&Binding->Options);
  FreeAndNull(&Field->Binding);
}

VOID ReleaseFieldBindings(LayoutNode *Root) {
  for (UINT32 LocalId : mFieldIds) {
    ReleaseFieldBinding(FindLocal(Root, LocalId));
  }
}

/// Shows or hides a node's widget.
VOID ShowWidget(LayoutNode *Node, BOOLEAN Visible) {
  CControl *Control = NodeControl(Node);
  if (Control != nullptr) {
    Control->SetState(Visible ? CONTROL_STATE_NORMAL : CONTROL_STATE_HIDDEN);
  }
}

BOOLEAN CurrentPasswordRequired(const CONTROL_INFO *Info) {
  if (Info->VariableIndex != VARIDX_HDD_SECURITY) {
    return PasswordIsSet(&mControl);
  }
  // A disk that has a password always asks for it; without the disk
  // services nothing proves the disk has none.
  const ENGINE_BOOT_SERVICES *Services = EngineBootServices();
  if (Services == nullptr || Services->DiskPasswordRequired == nullptr) {
    return TRUE;
  }
  return Services->DiskPasswordRequired(OpcodeOf(Info)) || mCurrentRequired;
}

/// The first field the user can type into.
NodeBinding *FirstFieldBinding(VOID) {
  LayoutNode *First = FindLocal(gPasswordPage, mCurrentRequired ? PASSWORD_ROW_CURRENT_FIELD
                                                                : PASSWORD_ROW_NEW_FIELD);
  return NodeGetBinding(First);
}

BOOLEAN CurrentIsRight(const CONTROL_INFO *Info, const CHAR16 *Current) {
  if (Info->VariableIndex != VARIDX_HDD_SECURITY) {
    return PasswordCheckStoredValue(Info, Current);
  }
  const ENGINE_BOOT_SERVICES *Services = EngineBootServices();
  if (Services == nullptr || Services->VerifyDiskPassword == nullptr) {
    return FALSE;
  }
  // The disk code may fold its text: it gets a copy.
  CHAR16 *Copy = WideStrDup(Current);
  BOOLEAN Right =
      Copy != nullptr && !EFI_ERROR(Services->VerifyDiskPassword(OpcodeOf(Info), Copy, TRUE));
  WipeAndFreeStr(&Copy);
  return Right;
}

BOOLEAN WithinLimits(const UINT8 *Opcode, UINTN Length) {
  return Length >= IfrGetMinimum(Opcode) && Length <= IfrGetMaximum(Opcode);
}

BOOLEAN SameText(UINTN First, UINTN Second) {
  UINTN Length = mTexts[First].Length;
  return Length == mTexts[Second].Length &&
         ConstantTimeEqual(TextOf(First), TextOf(Second), Length * sizeof(CHAR16));
}

/**
  Stores Text as the question's password and tells its driver: the engine's
  store (the salted hash, the disk, or the text as typed) keeps the new and
  the old value for the callbacks first.

  @return TRUE when the store took it.
**/
BOOLEAN StorePassword(const CONTROL_INFO *Info, const CHAR16 *Text) {
  const UINT8 *Opcode = OpcodeOf(Info);
  CallbackKeepNewValue(Info, Text);
  CallbackKeepOldValue(Info);
  EFI_STATUS Status = PasswordCtlStore(Info, Text, IfrGetVarOffset(Opcode), StorageWidth(Info));
  if (EFI_ERROR(Status)) {
    CallbackKeepNewValue(nullptr, nullptr);
    CallbackKeepOldValue(nullptr);
    return FALSE;
  }
  const ENGINE_BOOT_SERVICES *Services = EngineBootServices();
  if (Services != nullptr && Services->RefreshDiskState != nullptr) {
    Services->RefreshDiskState();
  }
  if ((Info->Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    (VOID) ControlRunCallback(Info, Info->QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  }
  return TRUE;
}

/// The decision over the folded texts (steps of the check before any store).
UINT8 Decide(const CONTROL_INFO *Info) {
  const UINT8 *Opcode = OpcodeOf(Info);
  UINTN New = mTexts[kNew].Length;
  UINTN Confirm = mTexts[kConfirm].Length;
  BOOLEAN Disk = Info->VariableIndex == VARIDX_HDD_SECURITY;
  if (mTexts[kCurrent].Length != 0) {
    if (!CurrentIsRight(Info, TextOf(kCurrent))) {
      // The boot's third wrong one does not come back.
      PasswordCountCurrentCheck(FALSE);
      return PASSWORD_RESULT_WRONG_CURRENT;
    }
    PasswordCountCurrentCheck(TRUE);
    if (!Disk && New == 0 && Confirm == 0) {
      return PASSWORD_RESULT_CLEAR;
    }
  } else if (mCurrentRequired) {
    return PASSWORD_RESULT_INVALID;
  }
  if (!WithinLimits(Opcode, New) || !WithinLimits(Opcode, Confirm) || !SameText(kNew, kConfirm)) {
    return PASSWORD_RESULT_INVALID;
  }
  return StorePassword(Info, TextOf(kNew)) ? PASSWORD_RESULT_STORED : PASSWORD_RESULT_NONE;
}

VOID GoBack(VOID) {
  LayoutNode *Page = mReturnPage != nullptr ? mReturnPage : gMainPage;
  if (Page == nullptr) {
    return;
  }
  // The password's rows (and rows that depend on it) may show something else now.
  NodeTreeMarkChanged(Page);
  ShowPage(Page, mReturnFocus);
}

VOID ShowResult(UINT16 TitleId, UINT16 MessageId, UINT32 Kind) {
  DialogTextSet Set = {};
  Set.Words[DIALOG_TEXT_TITLE_WORD] = TitleId;
  Set.Words[DIALOG_TEXT_MESSAGE_WORD] = MessageId;
  if (gDialogPage == nullptr) {
    BuildDialogPage();
  }
  ShowDialog(&Set, Kind);
}

/// Widgets for the built dialog, bound to Control, shown with the first field focused.
VOID Present(const NodeBinding *Control) {
  if (gPasswordPage == nullptr) {
    return;
  }
  NodeTreeCreateWidgets(gPasswordPage);
  NodeTreeBind(gPasswordPage, NODE_BIND_PASS_BIND);
  BindPasswordDialog(gPasswordPage, Control);
  ShowPage(gPasswordPage, FirstFieldBinding());
}

} // namespace

VOID FreePasswordDialog(VOID) {
  WipeTexts();
  // The fields' bindings are not the node tree's to free.
  ReleaseFieldBindings(mPasswordPage.Root);
  PopupFreePage(&mPasswordPage);
  gPasswordPage = nullptr;
}

VOID BuildPasswordDialog(VOID) {
  FreePasswordDialog();
  if (EFI_ERROR(BuildTemplatePage(mPasswordRows, sizeof(mPasswordRows) / sizeof(mPasswordRows[0]),
                                  &mPasswordRules, &mPasswordPage))) {
    return;
  }
  gPasswordPage = mPasswordPage.Root;
  gPasswordPage->Binding->Kind = PASSWORD_ROOT_KIND;
  for (UINT32 LocalId : mFieldIds) {
    LayoutNode *Field = FindLocal(gPasswordPage, LocalId);
    if (Field != nullptr) {
      Field->EditKind = kEditKindTextLimits;
      Field->HasHandler = 1;
    }
  }
}

BOOLEAN PasswordIsSet(IN const NodeBinding *Binding) {
  if (Binding == nullptr || Binding == NODE_NO_BINDING) {
    return FALSE;
  }
  return PasswordCtlHasValue(static_cast<const CONTROL_INFO *>(Binding->Data));
}

VOID BindPasswordDialog(IN LayoutNode *Node, IN const NodeBinding *ControlBinding OPTIONAL) {
  if (ControlBinding != nullptr && ControlBinding != NODE_NO_BINDING &&
      ControlBinding->Data != nullptr) {
    mControl = *ControlBinding;
    mControl.CachedValue = nullptr;
    mControl.CachedSize = 0;
    mControl.Options = nullptr;
    mBound = TRUE;
  }
  const CONTROL_INFO *Info = BoundControl();
  if (Node == nullptr || Info == nullptr) {
    return;
  }
  for (UINT32 LocalId : mFieldIds) {
    LayoutNode *Field = FindLocal(Node, LocalId);
    if (Field == nullptr) {
      continue;
    }
    ReleaseFieldBinding(Field);
    auto *Copy = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
    if (Copy == nullptr) {
      continue;
    }
    *Copy = mControl;
    Copy->Kind = BINDING_KIND_ENGINE_VALUE;
    Field->Binding = Copy;
    Field->PendingUpdate = PENDING_FULL;
    if (Field->Widget != nullptr) {
      NodeBindWidget(Field);
    }
  }
  mCurrentRequired = CurrentPasswordRequired(Info);
  // Without a stored password the whole current-password row goes, not only its field.
  const UINT32 CurrentRow[] = {PASSWORD_ROW_CURRENT, PASSWORD_ROW_CURRENT_LABEL,
                               PASSWORD_ROW_CURRENT_FIELD};
  for (UINT32 LocalId : CurrentRow) {
    LayoutNode *Part = FindLocal(Node, LocalId);
    if (Part == nullptr) {
      continue;
    }
    Part->PendingUpdate = mCurrentRequired ? PENDING_FULL : PENDING_NONE;
    ShowWidget(Part, mCurrentRequired);
  }
}

VOID PasswordDialogKey(IN NodeBinding *Binding, IN UINT32 Code, IN OUT CHAR16 *Character) {
  if (Character == nullptr) {
    return;
  }
  LayoutNode *Field = NodeFindByBinding(Binding, gPasswordPage);
  UINTN Index = kFieldCount;
  for (UINTN At = 0; Field != nullptr && At < kFieldCount; ++At) {
    if (Field->LocalId == mFieldIds[At]) {
      Index = At;
    }
  }
  // Keys of other password controls' widgets are not the dialog's.
  const CONTROL_INFO *Info = BoundControl();
  if (Index == kFieldCount || Info == nullptr) {
    return;
  }
  TYPED_TEXT *Typed = &mTexts[Index];
  if (Code == UI_KEY_BACKSPACE) {
    if (Typed->Length != 0) {
      Typed->Text[--Typed->Length] = 0;
    }
    return;
  }
  if (*Character < 0x20 || *Character > 0x7E) {
    *Character = kRefused;
    return;
  }
  if (Typed->Text == nullptr) {
    UINTN Capacity = StorageWidth(Info) / sizeof(CHAR16);
    Typed->Text = static_cast<CHAR16 *>(MemAllocZeroed((Capacity + 1) * sizeof(CHAR16)));
    Typed->Capacity = Typed->Text != nullptr ? Capacity : 0;
  }
  if (Typed->Length >= Typed->Capacity) {
    *Character = kRefused;
    return;
  }
  Typed->Text[Typed->Length++] = *Character;
}

UINT8 PasswordDialogCheck(IN LayoutNode *Node OPTIONAL, IN NodeBinding *Binding OPTIONAL) {
  (VOID) Node;
  (VOID) Binding;
  const CONTROL_INFO *Info = BoundControl();
  UINT8 Result = PASSWORD_RESULT_INVALID;
  if (Info != nullptr && OpcodeOf(Info) != nullptr) {
    if (FoldsCase(Info)) {
      for (TYPED_TEXT &Typed : mTexts) {
        PwdUpperCase(Typed.Text, Typed.Length);
      }
    }
    Result = Decide(Info);
  }
  gPasswordDialogResult = Result;
  mCurrentRequired = FALSE;
  WipeTexts();
  return Result;
}

VOID PasswordDialogClear(IN LayoutNode *Node OPTIONAL) {
  WipeTexts();
  // The fields show nothing of what was typed either.
  LayoutNode *Root = Node != nullptr ? Node : gPasswordPage;
  for (UINT32 LocalId : mFieldIds) {
    LayoutNode *Field = FindLocal(Root, LocalId);
    if (Field != nullptr && Field->Widget != nullptr && NodeHasBinding(Field)) {
      NodeApplyText(Field);
    }
  }
}

VOID ShowPasswordDialog(IN NodeBinding *ControlBinding) {
  if (ControlBinding == nullptr || ControlBinding == NODE_NO_BINDING) {
    return;
  }
  if (gShownPage != gPasswordPage && gShownPage != gDialogPage) {
    mReturnPage = gShownPage;
  }
  mReturnFocus = ControlBinding;
  if (gPasswordPage == nullptr) {
    BuildPasswordDialog();
  }
  Present(ControlBinding);
}

VOID OnPasswordOk(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Data;
  if (Binding == NODE_NO_BINDING) {
    return;
  }
  switch (PasswordDialogCheck(gPasswordPage, nullptr)) {
  case PASSWORD_RESULT_STORED:
    PasswordDialogClear(gPasswordPage);
    GoBack();
    break;
  case PASSWORD_RESULT_CLEAR:
    PasswordDialogClear(gPasswordPage);
    ShowResult(STR_WARNING_TITLE, STR_CLEAR_OLD_PASSWORD_QUERY, DIALOG_KIND_CLEAR_PASSWORD);
    break;
  case PASSWORD_RESULT_INVALID:
    PasswordDialogClear(gPasswordPage);
    ShowResult(STR_ERROR_TITLE, STR_INVALID_PASSWORD, DIALOG_KIND_PASSWORD_RETRY);
    break;
  case PASSWORD_RESULT_WRONG_CURRENT:
    PasswordDialogClear(gPasswordPage);
    ShowResult(STR_ERROR_TITLE, STR_FE_INVALID_CURRENT_PASSWORD, DIALOG_KIND_PASSWORD_RETRY);
    break;
  default:
    break;
  }
}

VOID OnPasswordCancel(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Data;
  if (Binding == NODE_NO_BINDING) {
    return;
  }
  PasswordDialogClear(gPasswordPage);
  GoBack();
}

VOID PasswordDialogRetry(VOID) {
  // A fresh dialog: nothing of the last entries stays in its fields.
  if (gPasswordPage == nullptr || !mBound) {
    GoBack();
    return;
  }
  NodeBinding Control = mControl;
  BuildPasswordDialog();
  if (gPasswordPage == nullptr) {
    GoBack();
    return;
  }
  Present(&Control);
}

VOID PasswordDialogLeave(VOID) {
  GoBack();
}

VOID PasswordDialogConfirmClear(VOID) {
  const CONTROL_INFO *Info = BoundControl();
  // An empty text is stored as the all-zero field of the question's width.
  if (Info != nullptr && OpcodeOf(Info) != nullptr) {
    gPasswordDialogResult =
        StorePassword(Info, u"") ? PASSWORD_RESULT_STORED : PASSWORD_RESULT_NONE;
  }
  GoBack();
}
