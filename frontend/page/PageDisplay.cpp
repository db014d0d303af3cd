#include "frontend/page/PageDisplay.h"

#include "engine/DebugLog.h"
#include "engine/SupportLib.h"
#include "engine/expr/Condition.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/osk/OskBridge.h"
#include "frontend/values/DisplayValues.h"
#include "gui/app/Application.h"
#include "gui/controls/EmbeddedWindow.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/core/TimerService.h"
#include "gui/core/Widget.h"
#include "gui/input/FocusChain.h"
#include "gui/render/Compositor.h"
#include "platform/Memory.h"

UINT8 gPageRefreshRequest = 0;
LayoutNode *gPageRefreshPage = nullptr;
NodeBinding *gPageRefreshFocus = nullptr;
LayoutNode *gShownPage = nullptr;
NodeBinding *gShownPageBinding = nullptr;
UINT8 gPageChanged = 0;
UINT8 gRefreshTimerArmed = 0;
INT32 gRefreshTimerIndex = -1;
UINT8 gOskSuspended = 0;

namespace {

/// Engine control flag: the control is disabled.
constexpr UINT32 kControlFlagDisabled = 0x10;

/// Engine control types the focus rules name.
enum : UINT16 {
  ENGINE_SUBMENU = 1,
  ENGINE_TEXT = 3,
  ENGINE_DATE = 4,
  ENGINE_TIME = 5,
  ENGINE_MEMO = 8,
  ENGINE_PASSWORD = 13,
  ENGINE_ACTION = 27,
};

CElement *PageLayer() {
  CDesktop *Desktop = CDesktop::GetInstance();
  return Desktop != nullptr ? Desktop->GetElement() : nullptr;
}

// The page's element among the page layer's children, by the id the factory
// stamped on it; a page without binding has no id to be found by.
CElement *FindShownElement(const LayoutNode *Page) {
  CElement *Layer = PageLayer();
  INT32 Id = NodePageElementId(Page);
  if (Layer == nullptr || Id == 0) {
    return nullptr;
  }
  for (CElement *Child = Layer->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    if (Child->GetId() == Id) {
      return Child;
    }
  }
  return nullptr;
}

VOID TakePageTick(CElement *Element) {
  UINT32 Index = CTimerService::GetInstance()->AddElementTimer(Element, PAGE_TICK_PERIOD);
  gRefreshTimerIndex = Index == kTimerRefused ? -1 : (INT32)Index;
}

// The one page tick: taken for the first page that has an element, then
// moved along with the page shown. When the element that held it has gone,
// its end freed the entry and another element may have taken it since: the
// tick then takes a free entry again rather than overwrite that timer.
VOID MovePageTick(const LayoutNode *Page) {
  CElement *Element = NodeElement(Page);
  if (Element == nullptr) {
    return;
  }
  CTimerService *Timers = CTimerService::GetInstance();
  if (gRefreshTimerArmed == 0) {
    TakePageTick(Element);
    gRefreshTimerArmed = 1;
    return;
  }
  if (Page == gShownPage || gRefreshTimerIndex < 0) {
    return;
  }
  ELEMENT_TIMER &Tick = Timers->mElementTimers[gRefreshTimerIndex];
  if (Tick.Active && Tick.Element != NodeElement(gShownPage)) {
    TakePageTick(Element);
    return;
  }
  Tick =
      ELEMENT_TIMER{TRUE, Element, PAGE_TICK_PERIOD, PAGE_TICK_PERIOD, (UINT32)gRefreshTimerIndex};
}

BOOLEAN IsPopupPage(const LayoutNode *Page) {
  return Page != nullptr && (Page == gDialogPage || Page == gPasswordPage ||
                             Page == gListPopupPage || Page == gStartPage);
}

// Whether the user had the keyboard up (gOskVisible) when a popup took it away.
UINT8 mKeyboardVisibleBefore = 0;

// A popup coming up takes the keyboard away before the shown page loses its
// focus: leaving the edit box that showed it would otherwise hide it for good
// and drop its layout.
VOID SuspendKeyboardForPopup(const LayoutNode *Page) {
  if (IsPopupPage(Page) && gOskSuspended == 0 && OskWindowShown()) {
    mKeyboardVisibleBefore = gOskVisible;
    OskShow();
    gOskSuspended = 1;
  }
}

// A popup page hides the keyboard for as long as popups follow one another;
// the first other page brings it back.
VOID KeepKeyboardBeside(const LayoutNode *Page) {
  BOOLEAN Popup = IsPopupPage(Page);
  if (gOskSuspended != 0) {
    if (!Popup) {
      // It comes back as it went: shown by an edit box, or by the user.
      OskBackFromPopup(Page, mKeyboardVisibleBefore);
    }
    return;
  }
  if (gOskVisible == 0) {
    return;
  }
  if (Popup) {
    mKeyboardVisibleBefore = gOskVisible;
    OskShow();
    gOskSuspended = 1;
  } else if (gOskWindow != nullptr && gOskWindow->GetElement() != nullptr) {
    gOskWindow->GetElement()->BringToFront();
  }
}

const CONTROL_INFO *EngineControlOf(const NodeBinding *Binding) {
  return static_cast<const CONTROL_INFO *>(Binding->Data);
}

BOOLEAN EngineFocusable(const NodeBinding *Binding) {
  const CONTROL_INFO *Control = EngineControlOf(Binding);
  if (Binding->Kind == BINDING_KIND_ENGINE_SPECIAL) {
    return TRUE;
  }
  // Only rows and values hold a control record; other kinds (memory items) hold their own.
  if (Control == nullptr ||
      (Binding->Kind != BINDING_KIND_ENGINE_ROW && Binding->Kind != BINDING_KIND_ENGINE_VALUE)) {
    return FALSE;
  }
  BOOLEAN Disabled = (Control->Flags & kControlFlagDisabled) != 0;
  UINT16 Type = Control->ControlType;
  if (Binding->Kind == BINDING_KIND_ENGINE_ROW) {
    return !Disabled &&
           (Type == ENGINE_SUBMENU || Type == ENGINE_PASSWORD || Type == ENGINE_ACTION);
  }
  if (Binding->Kind == BINDING_KIND_ENGINE_VALUE) {
    return !Disabled && Type != ENGINE_TEXT && Type != ENGINE_DATE && Type != ENGINE_TIME &&
           Type != ENGINE_MEMO && Type != ENGINE_ACTION;
  }
  return FALSE;
}

BOOLEAN FrontEndFocusable(const LayoutNode *Node, const NodeBinding *Binding) {
  switch (Node->WidgetType) {
  case WIDGET_BUTTON:
  case WIDGET_TOGGLE_SWITCH:
  case WIDGET_LIST_BOX:
  case WIDGET_EDIT_BOX:
  case WIDGET_COMBO_BOX:
  case WIDGET_LIST_ITEM:
  case WIDGET_CLOCK:
  case WIDGET_IMAGE_BUTTON:
  case WIDGET_BADGE_BUTTON:
  case WIDGET_TREE_NODE:
    break;
  default:
    return FALSE;
  }
  return Binding->Kind != BINDING_KIND_NOT_FOCUSABLE_1 &&
         Binding->Kind != BINDING_KIND_NOT_FOCUSABLE_2;
}

// The control whose conditions decide a binding's state; NULL for a binding
// whose state no condition decides.
const CONTROL_INFO *StateControlOf(const NodeBinding *Binding) {
  if (Binding->Data == nullptr) {
    return nullptr;
  }
  if (Binding->Origin == NODE_ORIGIN_ENGINE) {
    switch (Binding->Kind) {
    case BINDING_KIND_ENGINE_ROW:
    case BINDING_KIND_ENGINE_HELP:
    case BINDING_KIND_ENGINE_VALUE:
    case BINDING_KIND_ENGINE_PART:
    case BINDING_KIND_ENGINE_SPECIAL:
      return EngineControlOf(Binding);
    case BINDING_KIND_MEMORY_STATUS:
      return *static_cast<const CONTROL_INFO *const *>(Binding->Data);
    default:
      return nullptr;
    }
  }
  if (Binding->Origin == NODE_ORIGIN_FRONTEND && Binding->Kind == BINDING_KIND_PIN_ITEM) {
    return static_cast<const CONTROL_INFO *const *>(Binding->Data)[1];
  }
  return nullptr;
}

// Visit for Node and every node below it, parents before children.
VOID ForEachNode(LayoutNode *Node, VOID (*Visit)(LayoutNode *Node)) {
  if (Node == nullptr) {
    return;
  }
  Visit(Node);
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    ForEachNode(Child, Visit);
  }
}

VOID RaisePending(LayoutNode *Node, UINT8 AtLeast) {
  if (Node != nullptr && Node->PendingUpdate < AtLeast) {
    Node->PendingUpdate = AtLeast;
  }
}

VOID RebuildNode(LayoutNode *Node) {
  CApplication *App = CApplication::GetInstance();
  if (gPageChanged == 0) {
    App->ClearFocusChains();
  }
  App->ResetPointerHover();
  NodeTreeReleaseWidgets(Node);
  NodeTreeCreateWidgets(Node);
  NodeTreeBind(Node, NODE_BIND_PASS_BIND);
  NodeTreeBind(Node, NODE_BIND_PASS_REFRESH);
}

// The cache holds the text the widget was given last, so a marking can
// tell an unchanged text from a new one.
BOOLEAN SameAsCached(const NodeBinding *Binding, const VOID *Data, UINT32 Size) {
  return Binding->CachedValue != nullptr && Binding->CachedSize == Size &&
         CompareBuffers(Binding->CachedValue, Data, Size) == 0;
}

VOID ReplaceCached(NodeBinding *Binding, VOID *Data, UINT32 Size) {
  FreeAndNull(&Binding->CachedValue);
  Binding->CachedValue = Data;
  Binding->CachedSize = Data != nullptr ? Size : 0;
}

VOID MarkIfShown(LayoutNode *Page) {
  if (Page != nullptr && Page->Widget != nullptr) {
    NodeTreeMarkChanged(Page);
  }
}

} // namespace

VOID HideHoverTip(VOID) {
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor != nullptr) {
    Compositor->HideTip();
  }
}

VOID ShowPage(LayoutNode *Page, NodeBinding *FocusBinding) {
  if (Page == nullptr) {
    return;
  }
  CApplication *App = CApplication::GetInstance();
  HideHoverTip();
  gPageChanged = 0;
  SuspendKeyboardForPopup(Page);
  CElement *Shown = FindShownElement(Page);
  if (Shown == nullptr) {
    NodeTreeCreateWidgets(Page);
    NodeTreeBind(Page, NODE_BIND_PASS_BIND);
    gPageChanged = 1;
  } else {
    Shown->BringToFront();
    gPageChanged = NodeGetBinding(Page) != gShownPageBinding ? 1 : 0;
  }
  if (gPageChanged != 0) {
    App->CancelPointerInput();
    App->ClearFocusChains();
  }
  NodeTreeApplyPending(Page);
  MovePageTick(Page);
  if (FocusBinding != nullptr) {
    CElement *Focus = NodeElement(NodeFindByBinding(FocusBinding, Page));
    if (Focus != nullptr) {
      App->FocusElement(Focus);
    }
  }
  for (CKeyListener *Listener : App->keyListeners) {
    if (Listener != nullptr) {
      (VOID) Listener->EnsureFocus();
    }
  }
  CElement *Element = NodeElement(Page);
  if (Shown != nullptr && gPageChanged != 0 && Element != nullptr) {
    Element->Invalidate();
  }
  KeepKeyboardBeside(Page);
  // Keys no focused element takes go to the page shown.
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor != nullptr) {
    Compositor->globalKey = Element;
  }
  gShownPage = Page;
  gShownPageBinding = NodeGetBinding(Page);
  gPageChanged = 0;
  DebugLogPrint(u"page: shown 0x%x\n", Page->Id);
}

VOID PostPageRefresh(LayoutNode *Page, NodeBinding *FocusBinding) {
  gPageRefreshPage = Page;
  gPageRefreshFocus = FocusBinding;
  gPageRefreshRequest = 1;
}

VOID ShowRequestedPage(VOID) {
  if (gPageRefreshRequest == 0) {
    return;
  }
  // Cleared first: the page shown may post the next request itself.
  gPageRefreshRequest = 0;
  ShowPage(gPageRefreshPage, gPageRefreshFocus);
}

VOID NodeTreeApplyPending(LayoutNode *Node) {
  if (Node == nullptr) {
    return;
  }
  UINT8 Pending = Node->PendingUpdate;
  Node->PendingUpdate = PENDING_NONE;
  switch (Pending) {
  case PENDING_TEXT:
    NodeApplyText(Node);
    NodeApplyState(Node);
    break;
  case PENDING_STATE:
    NodeApplyState(Node);
    break;
  case PENDING_FULL:
    NodeRefreshFull(Node);
    break;
  case PENDING_REBUILD:
    RebuildNode(Node);
    return;
  case PENDING_NONE:
    if (gPageChanged != 0 && NodeControl(Node) != nullptr) {
      NodeControl(Node)->JoinFocusChains();
    }
    break;
  default:
    break;
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    NodeTreeApplyPending(Child);
  }
}

VOID NodeApplyState(LayoutNode *Node) {
  if (Node == nullptr) {
    return;
  }
  UINT8 State = NODE_STATE_NORMAL;
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding != nullptr) {
    State = Binding->State;
    NodeGetState(&State, Binding);
    Binding->State = State;
  }
  CControl *Control = NodeControl(Node);
  if (Control != nullptr) {
    Control->SetState(State);
    // Not every control recomputes its look on a new state (a button keeps
    // the colours it was made with until the pointer or the focus comes by):
    // the look that the style and the state give is taken here, once for all.
    Control->UpdateStateVisuals();
    Control->JoinFocusChains();
  }
}

VOID NodeApplyText(LayoutNode *Node) {
  CControl *Control = NodeControl(Node);
  if (Control == nullptr || Node->ValueKind == 0) {
    return;
  }
  VOID *Data = nullptr;
  UINT32 Size = 0;
  NodeBinding *Binding = NodeGetBinding(Node);
  if (EFI_ERROR(NodeGetDisplayText(Binding, &Data, &Size))) {
    return;
  }
  // Markers other than NodeTreeMarkChanged refresh a text without caching
  // it; the cache follows what the widget shows. Without pool for the copy
  // the cache is dropped, so the next marking takes the text as new.
  if (Binding != nullptr && Data != nullptr && Size != 0 && !SameAsCached(Binding, Data, Size)) {
    VOID *Copy = MemAlloc(Size);
    if (Copy != nullptr) {
      CopyMem(Copy, Data, Size);
    }
    ReplaceCached(Binding, Copy, Size);
  }
  Control->SetValueKind(Node->ValueKind);
  Control->SetValue(Data, Size);
}

VOID NodeShowOwnedText(LayoutNode *Node, CHAR16 *Text) {
  CControl *Control = NodeControl(Node);
  if (Control == nullptr) {
    FreeAndNull(&Text);
    return;
  }
  if (Text == nullptr) {
    Text = static_cast<CHAR16 *>(MemAllocZeroed(sizeof(CHAR16)));
  }
  Node->ValueKind = VALUE_KIND_TEXT;
  Control->SetValueKind(VALUE_KIND_TEXT);
  // Without pool for an empty text the widget drops its old value and its label keeps what it
  // shows.
  Control->SetValue(Text, Text != nullptr ? (UINT32)((WideStrLen(Text) + 1) * sizeof(CHAR16)) : 0);
}

VOID NodeApplyFocusable(LayoutNode *Node) {
  CControl *Control = NodeControl(Node);
  if (Control == nullptr) {
    return;
  }
  BOOLEAN Focusable = FALSE;
  const NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding != nullptr && Binding->Origin == NODE_ORIGIN_FRONTEND) {
    Focusable = FrontEndFocusable(Node, Binding);
  } else if (Binding != nullptr && Binding->Origin == NODE_ORIGIN_ENGINE) {
    Focusable = EngineFocusable(Binding);
  }
  Control->SetFocusable(Focusable);
}

VOID NodeRefreshFull(LayoutNode *Node) {
  CControl *Control = NodeControl(Node);
  if (Control == nullptr) {
    return;
  }
  if (Node->EditKind != 0) {
    VOID *Descriptor = NodeBuildControlDescriptor(Node);
    Control->SetEditKind(Node->EditKind);
    Control->SetDescriptor(Descriptor);
  }
  NodeApplyText(Node);
  NodeApplyFocusable(Node);
  NodeApplyState(Node);
}

VOID NodeGetState(UINT8 *State, const NodeBinding *Binding) {
  if (State == nullptr || Binding == nullptr) {
    return;
  }
  const CONTROL_INFO *Control = StateControlOf(Binding);
  if (Control == nullptr) {
    return;
  }
  switch (ControlEvalConditions(Control)) {
  case CONDITION_SHOWN:
    *State = Binding->Origin == NODE_ORIGIN_ENGINE && (Control->Flags & kControlFlagDisabled) != 0
                 ? NODE_STATE_DISABLED
                 : NODE_STATE_NORMAL;
    break;
  case CONDITION_HIDDEN:
  case 2:
    *State = NODE_STATE_HIDDEN;
    break;
  case CONDITION_GREYED:
    *State = NODE_STATE_DISABLED;
    break;
  default:
    break;
  }
}

VOID NodeTreeReleaseWidgets(LayoutNode *Node) {
  if (Node == nullptr) {
    return;
  }
  CElement *Element = NodeElement(Node);
  if (Element != nullptr) {
    CElement *Parent = Element->GetParent();
    if (Parent != nullptr) {
      Parent->RemoveChild(Element);
    } else if (Node->WidgetType == WIDGET_BARE_ELEMENT) {
      // A bare element nobody placed is still the node's own.
      Element->Release();
    }
  }
  NodeTreeClearWidgets(Node);
}

VOID NodeTreeClearWidgets(LayoutNode *Node) {
  ForEachNode(Node, [](LayoutNode *Each) { Each->Widget = nullptr; });
}

VOID NodeTreeMarkChanged(LayoutNode *Node) {
  if (Node == nullptr) {
    return;
  }
  if (Node->EditKind != 0 || Node->WidgetType == WIDGET_PACKING_CONTAINER) {
    RaisePending(Node, PENDING_FULL);
  } else if (Node->WidgetType == WIDGET_SETUP_PAGE_CONTAINER &&
             Node->PendingUpdate == PENDING_NONE) {
    Node->PendingUpdate = PENDING_STATE;
  }
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Node->ValueKind != 0 && Binding != nullptr) {
    VOID *Data = nullptr;
    UINT32 Size = 0;
    if (!EFI_ERROR(NodeGetDisplayText(Binding, &Data, &Size)) && Data != nullptr && Size != 0 &&
        !SameAsCached(Binding, Data, Size)) {
      ReplaceCached(Binding, Data, Size);
      RaisePending(Node, PENDING_TEXT);
    } else {
      FreeAndNull(&Data);
    }
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    NodeTreeMarkChanged(Child);
  }
}

VOID NodeTreeMarkSelections(LayoutNode *Node) {
  ForEachNode(Node, [](LayoutNode *Each) {
    if (Each->EditKind != 0 && Each->Id == BINDING_KIND_ONE_OF_VALUE) {
      RaisePending(Each, PENDING_FULL);
    }
  });
}

VOID NodeTreeMarkEditValues(LayoutNode *Node) {
  ForEachNode(Node, [](LayoutNode *Each) {
    if (Each->EditKind != 0 && Each->Id == BINDING_KIND_ENGINE_PART) {
      RaisePending(Each, PENDING_FULL);
      RaisePending(Each->Parent, PENDING_TEXT);
    }
  });
}

VOID MarkBootPagesChanged(VOID) {
  MarkIfShown(gStartPage);
  MarkIfShown(gBootOrderPage);
  MarkIfShown(gBbsMenuPage);
  MarkMainPagesChanged();
}

VOID MarkMainPagesChanged(VOID) {
  if (gAdvancedPage != nullptr) {
    NodeTreeMarkChanged(gAdvancedPage);
  }
  if (gZoPage != nullptr) {
    NodeTreeMarkChanged(gZoPage);
  }
  if (gRFanPage != nullptr) {
    NodeTreeMarkChanged(gRFanPage);
  }
  if (gMyPinPage != nullptr) {
    NodeTreeMarkChanged(gMyPinPage);
  }
}
