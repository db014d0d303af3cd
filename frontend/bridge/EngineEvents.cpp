/** @file
  Event 9 on engine bindings: a new value of a question goes into the
  variable cache and through its driver's callbacks, a submenu opens its
  page, the clock is set, a password dialog opens, an action is routed.

  The driver sees the old value through CallbackKeepOldValue while the cache
  already holds the new one; a refused write or callback leaves the cache as
  the engine has it, so the node only needs to show the cache's value again.
**/
#include "frontend/bridge/Bridge.h"

#include "boot/bootmgr/SetupActions.h"
#include "engine/HiiHelpers.h"
#include "engine/expr/Callbacks.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/BrowserControls.h"
#include "engine/ui/Controls.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/values/OptionList.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

UINT8 gRefreshAllowed = 1;
UINT8 gInValueChange = 0;

namespace {

/// Variables whose one-of deletes the option it names.
constexpr UINTN kBootOptionsToDelete = 9;
constexpr UINTN kDriverOptionsToDelete = 25;
/// The widest value a question of these types stores.
constexpr UINTN kValueBytes = 64;
/// Storage bits of a DATE or TIME opcode: 0 keeps the value in a varstore.
constexpr UINT8 kDateTimeStorageMask = 0x30;

BOOLEAN IsInteractive(const CONTROL_INFO *Control) {
  return (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0;
}

/// The node of Binding on the main page shows the cache's value again at the next apply.
VOID MarkForTextRefresh(const NodeBinding *Binding) {
  LayoutNode *Node = NodeFindByBinding(Binding, gMainPage);
  if (Node != nullptr && Node->PendingUpdate < PENDING_TEXT) {
    Node->PendingUpdate = PENDING_TEXT;
  }
}

/**
  The bytes to store for an event's data: a one-of's option value at the
  question's width, or the data itself (a string up to its terminator).
  Value holds Capacity bytes; only a string may be wider than kValueBytes.

  @retval EFI_SUCCESS            Value holds Width bytes.
  @retval EFI_INVALID_PARAMETER  No data, no width, a width past Capacity (or past
                                 kValueBytes for a number), or an index the option
                                 list does not have.
**/
EFI_STATUS NewValue(const NodeBinding *Binding, const CONTROL_INFO *Control, const VOID *Data,
                    UINT8 *Value, UINTN Capacity, UINTN *Width) {
  *Width = ControlGetValueWidth(Control);
  if (Data == nullptr || *Width == 0 || *Width > Capacity ||
      (Control->ControlType != CONTROL_TYPE_STRING && *Width > kValueBytes)) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Value, Capacity);
  if (Control->ControlType == CONTROL_TYPE_ONE_OF) {
    const auto *Options = static_cast<const OPTION_LIST *>(Binding->Options);
    UINT16 Index = *static_cast<const UINT16 *>(Data);
    if (Options == nullptr || Options->Items == nullptr || Index >= Options->Count) {
      return EFI_INVALID_PARAMETER;
    }
    UINT64 Option = Options->Items[Index].Value;
    CopyMem(Value, &Option, *Width < sizeof(Option) ? *Width : sizeof(Option));
    return EFI_SUCCESS;
  }
  if (Control->ControlType == CONTROL_TYPE_STRING) {
    // The editor's text may be shorter than the question's storage.
    const auto *Text = static_cast<const CHAR16 *>(Data);
    for (UINTN At = 0; At < *Width / sizeof(CHAR16) && Text[At] != 0; At++) {
      CopyMem(Value + At * sizeof(CHAR16), &Text[At], sizeof(CHAR16));
    }
    return EFI_SUCCESS;
  }
  CopyMem(Value, Data, *Width);
  return EFI_SUCCESS;
}

/// A language chosen by its one-of: the cache's code becomes the current language.
VOID TakeNewLanguage(UINT16 Index) {
  if (EFI_ERROR(VarCacheSetValueQuiet(VARIDX_LANGUAGE, 0, sizeof(Index), &Index))) {
    return;
  }
  UINTN Size = 0;
  CHAR8 *Code = static_cast<CHAR8 *>(VarCacheCopyVariable(VARIDX_LANGUAGE, &Size));
  if (Code == nullptr) {
    return;
  }
  CHAR8 Copy[CURRENT_LANGUAGE_SIZE] = {};
  CopyMem(Copy, Code, Size < sizeof(Copy) - 1 ? Size : sizeof(Copy) - 1);
  if (CompareBuffers(Copy, gCurrentLanguage, sizeof(Copy)) != 0) {
    CopyMem(gCurrentLanguage, Copy, sizeof(Copy));
    gLanguageChanged = 1;
  }
  FreeAndNull(&Code);
}

/// The one-of's side effects by its variable: the language, or an option to delete.
VOID OneOfSideEffects(const NodeBinding *Binding, const CONTROL_INFO *Control, UINT16 Index) {
  UINTN Variable = Control->VariableIndex;
  if (Variable == VARIDX_LANGUAGE) {
    TakeNewLanguage(Index);
    return;
  }
  if ((Variable != kBootOptionsToDelete && Variable != kDriverOptionsToDelete) || Index == 0) {
    return;
  }
  const auto *Options = static_cast<const OPTION_LIST *>(Binding->Options);
  UINT16 Number = (UINT16)Options->Items[Index].Value;
  if (Variable == kBootOptionsToDelete) {
    BootDeleteOption(Number);
  } else {
    BootDeleteDriverOption(Number);
  }
  // The deleted option's rows go: the page is shown again with its rows rebuilt.
  SUBFORM_RECORD Record = {gCurrentPageIndex, gCurrentFormId};
  ShowSubformPage(gMainPage, &Record);
}

/// The page after a value change, by the control's type.
VOID RefreshAfterChange(NodeBinding *Binding, const CONTROL_INFO *Control) {
  UINT16 Type = Control->ControlType;
  if (Type == CONTROL_TYPE_ONE_OF && gLanguageChanged != 0) {
    MarkBootPagesChanged();
    NodeTreeApplyPending(gMainPage);
  } else if (Type == CONTROL_TYPE_ONE_OF || Type == CONTROL_TYPE_CHECKBOX) {
    NodeTreeMarkChanged(gCurrentFormPage);
    NodeTreeApplyPending(gCurrentFormPage);
  } else {
    if (IsInteractive(Control)) {
      NodeTreeMarkEditValues(NodeFindByBinding(Binding, gMainPage));
    }
    gInValueChange = 1;
    RefreshCurrentPageStates(nullptr);
    gInValueChange = 0;
  }
}

/// Types whose saved change needs a reset when the control asks for one.
BOOLEAN MayRequireReset(UINT16 Type) {
  return Type == CONTROL_TYPE_ONE_OF || Type == CONTROL_TYPE_CHECKBOX ||
         Type == CONTROL_TYPE_NUMERIC || Type == CONTROL_TYPE_ORDERED_LIST ||
         Type == CONTROL_TYPE_STRING;
}

EFI_STATUS ChangeValue(NodeBinding *Binding, const CONTROL_INFO *Control, const VOID *Data) {
  // A string's storage may be far wider than a number's (an iSCSI name).
  UINTN Capacity = ControlGetValueWidth(Control);
  Capacity = Capacity > kValueBytes ? Capacity : kValueBytes;
  UINT8 *Value = static_cast<UINT8 *>(MemAllocZeroed(Capacity));
  UINTN Width = 0;
  EFI_STATUS Status = Value != nullptr ? NewValue(Binding, Control, Data, Value, Capacity, &Width)
                                       : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(Status)) {
    CallbackKeepOldValue(Control);
    Status = ControlWriteValue(Control, Value, Width);
  }
  FreeAndNull(&Value);
  if (EFI_ERROR(Status)) {
    MarkForTextRefresh(Binding);
    return Status;
  }
  if (IsInteractive(Control)) {
    Status = ControlRunCallback(Control, Control->QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  }
  if (EFI_ERROR(Status)) {
    MarkForTextRefresh(Binding);
    return Status;
  }
  if (Control->ControlType == CONTROL_TYPE_ONE_OF) {
    OneOfSideEffects(Binding, Control, *static_cast<const UINT16 *>(Data));
  }
  RefreshAfterChange(Binding, Control);
  if (MayRequireReset(Control->ControlType) &&
      (Control->Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    gResetOnExit = TRUE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS OpenSubmenu(NodeBinding *Binding, const CONTROL_INFO *Control) {
  BOOLEAN Handled = HandleSpecialPageControl(Control, Binding);
  if (Control->TargetPageIndex == CONTROL_TARGET_NONE) {
    return EFI_SUCCESS;
  }
  CallbackKeepOldValue(nullptr);
  if (!IsInteractive(Control)) {
    if (!Handled) {
      ShowTabForm(Control->TargetPageIndex);
    }
    return EFI_SUCCESS;
  }
  // The driver may ask for a choice while it handles the submenu.
  BuildListPopup();
  BindListPopup(gListPopupPage, Binding);
  EFI_STATUS Status =
      ControlRunCallback(Control, Control->QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  ShowTabForm(Status == EFI_SUCCESS || Status == EFI_INVALID_PARAMETER ? Control->TargetPageIndex
                                                                       : Control->PageIndex);
  return Status;
}

/// The picker's date or time into the clock; NULL (cancelled) only refreshes.
EFI_STATUS SetClock(NodeBinding *Binding, const CONTROL_INFO *Control, const EFI_TIME *Picked) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Picked != nullptr) {
    EFI_TIME Time = {};
    Status = gRT->GetTime(&Time, nullptr);
    if (!EFI_ERROR(Status)) {
      if (Control->ControlType == CONTROL_TYPE_DATE) {
        Time.Year = Picked->Year;
        Time.Month = Picked->Month;
        Time.Day = Picked->Day;
      } else {
        Time.Hour = Picked->Hour;
        Time.Minute = Picked->Minute;
        Time.Second = Picked->Second;
      }
      CallbackKeepOldValue(Control);
      Status = gRT->SetTime(&Time);
    }
    const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
    BOOLEAN InVarstore = Opcode != nullptr && (IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_DATE, Flags)) &
                                               kDateTimeStorageMask) == 0;
    if (!EFI_ERROR(Status) && IsInteractive(Control) && InVarstore) {
      Status = ControlRunCallback(Control, Control->QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
    }
    if (EFI_ERROR(Status)) {
      MarkForTextRefresh(Binding);
    }
  }
  RefreshCurrentPageStates(nullptr);
  return Status;
}

VOID OpenPasswordDialog(NodeBinding *Binding) {
  BuildPasswordDialog();
  ShowPasswordDialog(Binding);
}

EFI_STATUS RunAction(const CONTROL_INFO *Control) {
  EFI_STATUS Status = ActionRouteQuestionConfig(Control);
  if (IsInteractive(Control)) {
    CallbackKeepOldValue(nullptr);
    Status = ControlRunCallback(Control, Control->QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  }
  return Status;
}

} // namespace

EFI_STATUS BridgeEngineActivated(IN NodeBinding *Binding, IN VOID *Data) {
  const auto *Control = static_cast<const CONTROL_INFO *>(Binding->Data);
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Control->ControlType) {
  case CONTROL_TYPE_SUBMENU:
    return OpenSubmenu(Binding, Control);
  case CONTROL_TYPE_DATE:
  case CONTROL_TYPE_TIME:
    return SetClock(Binding, Control, static_cast<const EFI_TIME *>(Data));
  case CONTROL_TYPE_PASSWORD:
    OpenPasswordDialog(Binding);
    return EFI_SUCCESS;
  case CONTROL_TYPE_ACTION:
    return RunAction(Control);
  default:
    return ChangeValue(Binding, Control, Data);
  }
}
