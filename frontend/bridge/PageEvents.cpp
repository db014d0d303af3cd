/** @file
  The bridge's page-level roads: Esc by the binding's kind, the one-second
  tick, row notifications, keys that become hot keys, the page refresh
  after a change, and the action requests drivers return.

  Esc at a top form and the "Exit Without Saving" hot key are one road: both
  ask the same question, whose "Ok" discards and goes to the start page.
**/
#include "frontend/bridge/Bridge.h"

#include "engine/expr/Callbacks.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Controls.h"
#include "engine/vars/Save.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/bridge/BridgeInternal.h"
#include "frontend/dialog/Commands.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/ocprofile/OcProfile.h"
#include "frontend/page/NodeEvents.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/values/DisplayValues.h"
#include "frontend/zo/ZoMode.h"
#include "gui/app/Application.h"
#include "gui/containers/PageContainer.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"

namespace {

/// Binding kinds whose Esc and keys are their row handler's.
enum : UINT32 {
  KIND_CAPTURE_PAGE = 0x41006,
  KIND_OC_PROFILE_PAGE = 0x41007,
  // The screen capture popup gives its root this kind, so Esc there goes through BridgeEscape to
  // the row handler of the root's record.
  KIND_CAPTURE_CANCEL = 0x41008,
  KIND_ROW_ESC_1 = 0x1004C,
  KIND_ROW_ESC_2 = 0x1004D,
  KIND_POPUP_PAGE_1 = 0x1001B,
  KIND_POPUP_PAGE_2 = 0x1001C,
  KIND_POPUP_PAGE_3 = 0x10140,
};

/// The erase event a password field reports for Backspace.
constexpr UINT32 kEraseEvent = 12;
/// What a password field ignores.
constexpr CHAR16 kRefusedCharacter = 0x2000;

// Binding->Data is untyped and Origin tells what it points to, so front-end bindings give null
// here and callers must test for it.
const CONTROL_INFO *EngineControl(const NodeBinding *Binding) {
  return Binding->Origin == NODE_ORIGIN_ENGINE ? static_cast<const CONTROL_INFO *>(Binding->Data)
                                               : nullptr;
}

/// A running popup's loop ends (a list popup's without a choice).
VOID EndModalPopup(VOID) {
  if (gListPopupPage != nullptr && gShownPage == gListPopupPage) {
    OnListPopupCancel(nullptr, nullptr);
    return;
  }
  // This only raises a flag and returns at once, so whatever the caller does next still runs.
  CApplication::GetInstance()->modalExit = TRUE;
}

/// Esc on Advanced Mode: the form shown (gCurrentFormPage, its engine page) says where to go.
VOID LeaveForm(VOID) {
  NodeBinding *Form = NodeGetBinding(gCurrentFormPage);
  const auto *Page = Form != nullptr && Form->Origin == NODE_ORIGIN_ENGINE
                         ? static_cast<const PAGE_INFO *>(Form->Data)
                         : nullptr;
  // A missing binding or a form that is not the engine's counts as a top form (parent 0), so Esc
  // there asks the exit question.
  UINT16 Parent = Page != nullptr ? Page->ParentPageIndex : 0;
  if (Parent == 0) {
    if (PopupModalRunning()) {
      EndModalPopup();
    }
    // The main page is put back before OnEscKey asks its question further down. A running popup
    // has been told to end by then.
    ShowPage(gMainPage, gReturnBinding);
  }
  gPinTabStep = NAVIGATION_PARENT_LINK;
  // Page 1 is the menu root, except in a SendForm over form sets without
  // one: there it is the caller's first form, which its links lead from.
  if (Parent > 1 || (Parent == 1 && gMenuRootPage != 1)) {
    // Parent 5 opens form 5. Parent 1 opens form 1 only when gMenuRootPage is not 1; when it is 1,
    // neither branch runs and Esc leaves the form where it is.
    ShowTabForm(Parent);
  } else if (Parent == 0) {
    OnEscKey(nullptr, nullptr, nullptr);
  }
}

/// Ticks refresh only while no picker editor is open and no page slides or combo box is open.
BOOLEAN TimedRefreshAllowed(VOID) {
  // Both flags must be nonzero. BridgeTick switches gRefreshAllowed when an editor reports that it
  // opened or closed.
  return gRefreshAllowed != 0 && gTimedRefreshEnabled != 0;
}

VOID PasswordKey(NodeBinding *Binding, UINT32 Code, VOID *Data) {
  auto *Character = static_cast<CHAR16 *>(Data);
  // This test comes before the erase test, so an erase event without a character is dropped too.
  if (Character == nullptr) {
    return;
  }
  // Printable ASCII passes, as does the erase event whatever its character. 'a' (0x61) goes to the
  // dialog; a carriage return (0x0D) is overwritten in the caller's buffer with the refused
  // character.
  if ((*Character >= 0x20 && *Character <= 0x7E) || Code == kEraseEvent) {
    PasswordDialogKey(Binding, Code, Character);
  } else {
    *Character = kRefusedCharacter;
  }
}

/// Event 32: from a row's label to the next focusable element of its row.
VOID FocusValueOfRow(const NodeBinding *Binding) {
  LayoutNode *Node = NodeFindByBinding(Binding, gMainPage);
  NodeBinding *Row = Node != nullptr ? NodeGetBinding(Node->Parent) : nullptr;
  // A label that is not found in gMainPage also ends here, since Row is null then; below this test
  // Node is known to be valid.
  if (Row == nullptr || Row->Kind != BINDING_KIND_ENGINE_PART) {
    return;
  }
  CElement *Element = ElementOf(static_cast<CWidget *>(Node->Widget));
  CElement *Parent = Element != nullptr ? Element->GetParent() : nullptr;
  // The search starts at the sibling after the label, so the label itself cannot be the answer.
  // Element is not null here, because Parent would be null otherwise.
  CElement *Next =
      Parent != nullptr ? Parent->FindNextFocusable(Element->GetNextSibling()) : nullptr;
  if (Next != nullptr) {
    CApplication::GetInstance()->FocusElement(Next);
  }
}

} // namespace

// ModalRunning is the caller's view of what blocks hot keys: BridgeKey passes TRUE for a modal
// popup and for a running OC profile alike.
BOOLEAN KeyReachesHotkeys(IN UINT16 ScanCode, IN BOOLEAN ModalRunning) {
  return ScanCode == SCAN_F12 || !ModalRunning;
}

VOID BridgeEscape(IN NodeBinding *Binding, IN VOID *Data) {
  const CONTROL_INFO *Control = EngineControl(Binding);
  if (Control != nullptr &&
      (Control->ControlType == CONTROL_TYPE_DATE || Control->ControlType == CONTROL_TYPE_TIME)) {
    // A date or time control first has its page states refreshed. There is no return here: the
    // switch below still handles Esc by the binding's kind.
    RefreshCurrentPageStates(nullptr);
  }
  switch (Binding->Kind) {
  case KIND_CAPTURE_PAGE:
  case KIND_OC_PROFILE_PAGE:
  case KIND_CAPTURE_CANCEL:
  case KIND_ROW_ESC_1:
  case KIND_ROW_ESC_2:
    BridgeRunRowHandler(Binding, Data);
    return;
  case BRIDGE_KIND_LIST_CANCEL: {
    // Index -2 means the list was left without a choice, as OnCaptureDriveChosen also reads it.
    // The event lives on this stack frame, so a handler must not keep its address.
    ROW_LIST_EVENT Left = {-2};
    BridgeRunListHandler(Binding, &Left);
    return;
  }
  case BRIDGE_KIND_BOOT_ORDER_PAGE:
    // Esc asks here instead of leaving. This page and the BBS menu page share one text set, so the
    // dialog kind is what tells the two questions apart.
    ShowDialog(&gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT], DIALOG_KIND_WRITE_BOOT_ORDER);
    return;
  case BRIDGE_KIND_BBS_MENU_PAGE:
    ShowDialog(&gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT], DIALOG_KIND_LEAVE_BBS_MENU);
    return;
  case BRIDGE_KIND_FORM:
    LeaveForm();
    return;
  case KIND_POPUP_PAGE_1:
  case KIND_POPUP_PAGE_2:
  case LIST_POPUP_LIST_KIND:
  case BINDING_KIND_LIST_ROW:
  case BINDING_KIND_PAGE_ROOT:
  case KIND_POPUP_PAGE_3:
    // With a modal loop running, only its end is requested and no page is switched here. Without
    // one, nothing else would leave the popup, so the main page is shown directly.
    if (PopupModalRunning()) {
      EndModalPopup();
    } else {
      ShowPage(gMainPage, gReturnBinding);
    }
    return;
  default:
    // Kinds without a case of their own react to Esc only while the list popup is on screen.
    // EndModalPopup makes the same test, so it takes its cancel path here.
    if (gListPopupPage != nullptr && gShownPage == gListPopupPage) {
      EndModalPopup();
      ShowPage(gMainPage, gReturnBinding);
    }
    return;
  }
}

VOID BridgeTick(IN NodeBinding *Binding, IN VOID *Data) {
  // Data is null on a plain tick and otherwise carries an editor message. Other values leave the
  // flag alone, and the call then goes on as a normal tick, so a closing editor can be followed by
  // a refresh at once.
  if (Data != nullptr) {
    UINT32 Editor = *static_cast<const UINT32 *>(Data);
    if (Editor == TICK_DATA_EDITOR_OPENED) {
      gRefreshAllowed = 0;
    } else if (Editor == TICK_DATA_EDITOR_CLOSED) {
      gRefreshAllowed = 1;
    }
  }
  if (gShownPage == nullptr) {
    return;
  }
  if (gShownPage == gAdvancedPage) {
    if (Binding->Kind == BRIDGE_KIND_FORM && gMainPage != nullptr && TimedRefreshAllowed()) {
      UINT8 Changed = 0;
      // Changed stays 0 when no timed control reports a new value, which spares the page an update
      // on each quiet tick.
      RefreshTimedControls(gCurrentFormPage, &Changed);
      if (Changed != 0) {
        NodeTreeApplyPending(gMainPage);
      }
    } else if (Binding->Kind == BRIDGE_KIND_MONITOR) {
      AdvancedMonitorTick();
    }
  } else if (gZoPage != nullptr && gShownPage == gZoPage) {
    if (Binding->Kind == BRIDGE_KIND_MONITOR || Binding->Kind == BRIDGE_KIND_ZO_MONITOR) {
      ZoModeMonitorTick(Binding);
    }
  } else if (gShownPage == gDateTimePopup) {
    BridgeRunRowHandler(Binding, Data);
  }
}

VOID BridgeRowEvent(IN NodeBinding *Binding OPTIONAL, IN UINT32 Code, IN VOID *Data) {
  // This stands before the null test because the event carries its binding in Data and may come
  // without a Binding. Null Data clears gReturnBinding.
  if (Code == PAGE_EVENT_FOCUSED_CONTROL) {
    gReturnBinding = static_cast<NodeBinding *>(Data);
    return;
  }
  if (Binding == nullptr) {
    return;
  }
  switch (Code) {
  case NODE_EVENT_ROW:
    // Engine parts keep their handler in the binding itself, while a pin item keeps it in its
    // record, hence the two ways to call it.
    if (Binding->Origin == NODE_ORIGIN_ENGINE && Binding->Kind == BINDING_KIND_ENGINE_PART &&
        Binding->RowHandler != nullptr) {
      Binding->RowHandler(Binding, Data);
    } else if (Binding->Kind == BINDING_KIND_PIN_ITEM) {
      auto *Record = static_cast<PIN_ITEM_RECORD *>(Binding->Data);
      if (Record != nullptr && Record->Handler != nullptr) {
        Record->Handler(Binding, static_cast<ROW_LIST_EVENT *>(Data));
      }
    }
    return;
  case CONTROL_EVENT_BUTTON_FOCUSED:
  case CONTROL_EVENT_BUTTON_BLURRED:
    if (Binding->Kind == BRIDGE_KIND_ROW_VALUE) {
      BridgeRunRowHandler(Binding, Data);
    }
    return;
  case CONTROL_EVENT_HOVER_ENTERED:
  case CONTROL_EVENT_HOVER_LEFT:
    if (Binding->Kind == BRIDGE_KIND_SLIDER_VALUE) {
      BridgeRunRowHandler(Binding, Data);
    } else if (Binding->Kind == BRIDGE_KIND_SLIDER_RECORD && Binding->Data != nullptr) {
      auto *Record = static_cast<FRONTEND_VALUE_RECORD *>(Binding->Data);
      if (Record->Handler != nullptr) {
        Record->Handler(Binding, Data);
      }
    }
    return;
  case CONTROL_EVENT_ENTRY_CHANGED:
    if (Binding->Kind >= BRIDGE_KIND_DATE_YEAR && Binding->Kind <= BRIDGE_KIND_DATE_SECOND) {
      // A non-null pointer sets this call apart from the one BridgeFrontEndActivated makes after
      // storing a value, which passes null. The variable is gone once the handler returns.
      UINT32 Scratch = 0;
      BridgeRunRowHandler(Binding, &Scratch);
    }
    return;
  case CONTROL_EVENT_TEXT_CLICKED:
    if (Binding->Origin == NODE_ORIGIN_ENGINE) {
      FocusValueOfRow(Binding);
    }
    return;
  default:
    return;
  }
}

VOID BridgeKey(IN NodeBinding *Binding OPTIONAL, IN UINT32 Code, IN VOID *Data) {
  const CONTROL_INFO *Control = Binding != nullptr ? EngineControl(Binding) : nullptr;
  if (Control != nullptr && Control->ControlType == CONTROL_TYPE_PASSWORD) {
    // There is no return after this: a key typed into a password field is still offered to the hot
    // keys below.
    PasswordKey(Binding, Code, Data);
  }
  if (Binding != nullptr &&
      (Binding->Kind == KIND_POPUP_PAGE_2 || Binding->Kind == KIND_CAPTURE_PAGE ||
       Binding->Kind == KIND_OC_PROFILE_PAGE)) {
    BridgeRunRowHandler(Binding, Data);
  }
  // Screen capture (F12) works inside popups too; other hot keys wait for them to close.
  const KEY_RECORD *Key = &CApplication::GetInstance()->keyRecord;
  // The hot key is taken from the application's key record, not from Data, so this also works when
  // Binding is null.
  if (KeyReachesHotkeys(Key->ScanCode, PopupModalRunning() || OcProfileRunning())) {
    OnSetupHotkey(Key);
  }
}

VOID ShowSubformPage(IN LayoutNode *Page, IN CONST SUBFORM_RECORD *Record) {
  if (Page == nullptr || Record == nullptr) {
    return;
  }
  gMainPage = Page;
  gCurrentPageIndex = Record->PageIndex;
  // The page's own binding is the fallback focus. It stays in place when the list node is missing
  // or no entry matches.
  gReturnBinding = NodeGetBinding(Page);
  FormReevaluateRowStates(Page);
  RebuildPageNodes(Page, PageTableGetRecord(Record->PageIndex));
  LayoutNode *List = NodeFindById(Page, SUBFORM_LIST_NODE_ID);
  for (LayoutNode *Child = List != nullptr ? List->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    NodeBinding *Entry = NodeGetBinding(Child);
    // An entry's data is read as a leading 16-bit form id and the first match wins: with entries
    // 3, 7 and 9 and a FormId of 7, the second one gets the focus.
    if (Entry != nullptr && Entry->Data != nullptr &&
        *static_cast<const UINT16 *>(Entry->Data) == Record->FormId) {
      gReturnBinding = Entry;
      break;
    }
  }
  ShowPage(Page, gReturnBinding);
}

VOID RefreshCurrentPageStates(IN VOID *Control) {
  (VOID) Control;
  // The language flag is used up here: it marks the boot pages once, and that call skips the row
  // states.
  if (gLanguageChanged != 0) {
    MarkBootPagesChanged();
    gLanguageChanged = 0;
  } else if (gMainPage != nullptr && gMainPage == gAdvancedPage) {
    // On Advanced Mode only the form being shown is re-evaluated; on other pages the work starts
    // at the page's first child.
    FormReevaluateRowStates(gCurrentFormPage);
  } else if (gMainPage != nullptr) {
    FormReevaluateRowStates(gMainPage->FirstChild);
  }
  NodeTreeApplyPending(gMainPage);
}

// Reset, submit and exit only open a question, whereas the form requests save or discard at once,
// without asking. An unknown request changes no settings, and the result is EFI_SUCCESS in every
// case.
EFI_STATUS ApplyBrowserActionRequest(IN UINT64 ActionRequest) {
  switch (ActionRequest) {
  case EFI_BROWSER_ACTION_REQUEST_RESET:
    ShowDialog(&gDialogTextSets[DIALOG_TEXT_RESET_WITHOUT_SAVING],
               DIALOG_KIND_RESET_WITHOUT_SAVING);
    break;
  case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
    ShowDialog(&gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT], DIALOG_KIND_SAVE_AND_EXIT);
    break;
  case EFI_BROWSER_ACTION_REQUEST_EXIT:
    ShowDialog(&gDialogTextSets[DIALOG_TEXT_EXIT_WITHOUT_SAVING], DIALOG_KIND_EXIT_WITHOUT_SAVING);
    break;
  case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
  case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
    // The page stays: its changes are saved, as "apply" would.
    PageSaveChanges(gCurrentPageIndex);
    break;
  case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
  case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
    // The flag is raised before the discard, so code that runs during it can already see it.
    gFormDiscarded = TRUE;
    PageDiscardChanges(gCurrentPageIndex);
    break;
  default:
    break;
  }
  // This runs for every request, also for an unknown one or one whose dialog was only just opened.
  VisitedPagesClear();
  return EFI_SUCCESS;
}
