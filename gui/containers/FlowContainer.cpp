// Drag layouts and the flow container. A child is dragged by its own panel's
// tracker; the layout only watches it through deferred updates and fixes
// what the pointer did: the child stays within the container's margins and,
// once it passes the middle of a sibling, the two exchange places. The
// layout's tables follow the children it serves, so a removed child leaves
// them (and loses its updates) at once and nothing ever reaches it later.
#include "gui/containers/FlowContainer.h"

#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/core/Element.h"
#include "gui/input/FocusChain.h"
#include "gui/render/FrameBuffer.h"

namespace {

// The updates point at their layout without a reference: the layout takes
// them off its children before it goes and clears the pointer first.
class CDragLayoutUpdate : public CDeferredUpdate {
public:
  ORN_GUI_POOL_DELETE
  CDragLayoutUpdate(CDragSwapLayout *Owner, UINT32 What) : Layout(Owner), Kind(What) {}
  void Update() override {
    if (Layout != nullptr) {
      Layout->RunUpdate(Kind);
    }
  }
  CDragSwapLayout *Layout;
  UINT32 Kind;
};

// Horizontal: x changed and raised; vertical: y changed and laid out;
// selection: x changed, repaint requests, raised and laid out.
constexpr UINT64 kDragUpdateMasks[kDragUpdateCount] = {1, 2, 17};

INT32 Along(const CElement *Element, UINT32 Axis) {
  return Axis == 0 ? Element->GetX() : Element->GetY();
}

INT32 SizeAlong(const CElement *Element, UINT32 Axis) {
  return Axis == 0 ? Element->GetWidth() : Element->GetHeight();
}

// The children are controls; another widget is arranged but not dragged.
} // namespace

// ---- drag layouts -------------------------------------------------------------------

CDragSwapLayout::~CDragSwapLayout() {
  for (UINT32 Index = 0; Index < (UINT32)childCount; ++Index) {
    Detach(&mChildren[Index]);
  }
  FreeAndNull(&mChildren);
  FreeAndNull(&mOrder);
}

BOOLEAN CDragSwapLayout::Grow() {
  UINT32 Capacity = mCapacity + kDragChildStep;
  VOID *Children =
      PoolRealloc(mChildren, mCapacity * sizeof(DRAG_CHILD), Capacity * sizeof(DRAG_CHILD));
  if (Children == nullptr) {
    return FALSE;
  }
  mChildren = static_cast<DRAG_CHILD *>(Children);
  VOID *Order = PoolRealloc(mOrder, mCapacity * sizeof(CElement *), Capacity * sizeof(CElement *));
  if (Order == nullptr) {
    return FALSE;
  }
  mOrder = static_cast<CElement **>(Order);
  mCapacity = Capacity;
  return TRUE;
}

DRAG_CHILD *CDragSwapLayout::Find(const CElement *Child) {
  for (UINT32 Index = 0; Index < (UINT32)childCount; ++Index) {
    if (mChildren[Index].Child == Child) {
      return &mChildren[Index];
    }
  }
  return nullptr;
}

void CDragSwapLayout::Detach(DRAG_CHILD *Entry) {
  for (CDeferredUpdate *&Update : Entry->Updates) {
    if (Update != nullptr) {
      static_cast<CDragLayoutUpdate *>(Update)->Layout = nullptr;
      Entry->Child->RemoveListener(Update);
      Update = nullptr;
    }
  }
}

void CDragSwapLayout::ChildAdded(CElement *Element, CElement *Child) {
  Child->SetAcceptsPointer(TRUE);
  Child->SetSuppressParentRelayout(TRUE);
  CPanel *Panel = PanelOf(Child);
  if (Panel != nullptr) {
    Panel->dragToMove = 1;
    Panel->GetElement()->SetAcceptsPointer(TRUE);
    Panel->dragTracker.mode = DRAG_MODE_BOTH;
  }
  Arrange(Element);
  // A child the table cannot take is laid out but never followed.
  if ((UINT32)childCount == mCapacity && !Grow()) {
    return;
  }
  DRAG_CHILD *Entry = &mChildren[childCount++];
  *Entry = {Child, {}};
  draggedChild = Child;
  container = Element;
  for (UINT32 Kind = 0; Kind < kDragUpdateCount; ++Kind) {
    CDragLayoutUpdate *Update = PoolNew<CDragLayoutUpdate>(this, Kind);
    if (Update != nullptr && Child->AddListener(Update, kDragUpdateMasks[Kind]) != nullptr) {
      Entry->Updates[Kind] = Update;
    }
    if (Update != nullptr) {
      Update->Release();
    }
  }
}

void CDragSwapLayout::ChildRemoved(CElement *Element, CElement *Child) {
  CPanel *Panel = PanelOf(Child);
  if (Panel != nullptr) {
    Child->SetAcceptsPointer(Panel->dragListenerOn || Panel->kineticScrollOn);
    Panel->dragToMove = 0;
    Panel->dragTracker.mode = DRAG_MODE_BOTH;
  } else {
    Child->SetAcceptsPointer(FALSE);
  }
  Child->SetSuppressParentRelayout(FALSE);
  DRAG_CHILD *Entry = Find(Child);
  if (Entry != nullptr) {
    Detach(Entry);
    UINT32 Index = (UINT32)(Entry - mChildren);
    CopyMem(Entry, Entry + 1, (childCount - Index - 1) * sizeof(DRAG_CHILD));
    --childCount;
  }
  for (UINT32 Index = 0; Index < mOrderCount; ++Index) {
    if (mOrder[Index] == Child) {
      mOrderCount = 0; // the last order named it: it is no longer an order of these children
    }
  }
  if (draggedChild == Child) {
    draggedChild = nullptr;
  }
  Arrange(Element);
}

void CDragSwapLayout::RunUpdate(UINT32 Kind) {
  if (Kind == DRAG_UPDATE_SELECTION) {
    SelectionUpdate();
  } else if (container != nullptr && draggedChild != nullptr) {
    Kind == DRAG_UPDATE_HORIZONTAL ? HorizontalUpdate() : VerticalUpdate();
  }
}

void CDragSwapLayout::SelectionUpdate() {
  if (container == nullptr) {
    return;
  }
  CElement *Last = container->GetLastChild();
  while (Last != nullptr && !Last->GetVisible()) {
    Last = Last->GetPrevSibling();
  }
  if (Last == nullptr) {
    return;
  }
  if (Last != draggedChild) {
    draggedChild = Last;
    refreshHome = 1;
  } else if (swapped) {
    swapped = 0;
    refreshHome = 1;
  }
  if (refreshHome) {
    homeX = Last->GetX();
    homeY = Last->GetY();
    refreshHome = 0;
  }
}

void CDragSwapLayout::Exchange(UINT32 Axis, BOOLEAN Forward, INT32 Edge) {
  swapped = 0;
  INT32 Home = Axis == 0 ? homeX : homeY;
  for (CElement *Sibling = container->GetFirstChild();
       Sibling != nullptr && Sibling != draggedChild; Sibling = Sibling->GetNextSibling()) {
    if (!Sibling->GetVisible()) {
      continue;
    }
    INT32 Position = Along(Sibling, Axis);
    INT32 Middle = Position + SizeAlong(Sibling, Axis) / 2;
    BOOLEAN Passed =
        Forward ? Position > Home && Edge >= Middle : Position < Home && Edge <= Middle;
    if (Passed) {
      swapX = Sibling->GetX();
      swapY = Sibling->GetY();
      // Both coordinates are set, so both children's selection updates run
      // before any other update sees the exchange.
      draggedChild->SetX(swapX);
      draggedChild->SetY(swapY);
      Sibling->SetX(homeX);
      Sibling->SetY(homeY);
      swapped = 1;
      return;
    }
  }
}

void CDragSwapLayout::ExchangeIfPassed(UINT32 Axis) {
  CElement *Dragged = draggedChild;
  INT32 Position = Along(Dragged, Axis);
  INT32 Half = SizeAlong(Dragged, Axis) / 2;
  INT32 Home = Axis == 0 ? homeX : homeY;
  if (Position >= Home + Half) {
    Exchange(Axis, TRUE, Position + SizeAlong(Dragged, Axis));
  } else if (Position + Half <= Home) {
    Exchange(Axis, FALSE, Position);
  }
}

void CDragSwapLayout::SnapDragged() {
  if (draggedChild == nullptr) {
    return;
  }
  draggedChild->SetX(swapped ? swapX : homeX);
  draggedChild->SetY(swapped ? swapY : homeY);
}

UINT32 CDragSwapLayout::BuildOrder(UINT32 Axis, BOOLEAN VisibleOnly) {
  mOrderCount = 0;
  if (container == nullptr) {
    return 0;
  }
  auto Taken = [&](const CElement *Child) {
    for (UINT32 Index = 0; Index < mOrderCount; ++Index) {
      if (mOrder[Index] == Child) {
        return TRUE;
      }
    }
    return FALSE;
  };
  while (mOrderCount < (UINT32)childCount) {
    CElement *Best = nullptr;
    for (CElement *Child = container->GetFirstChild(); Child != nullptr;
         Child = Child->GetNextSibling()) {
      if ((VisibleOnly && (!Child->GetVisible() || Child->GetId() != 0)) || Taken(Child)) {
        continue;
      }
      if (Best == nullptr || Along(Child, Axis) < Along(Best, Axis)) {
        Best = Child;
      }
    }
    if (Best == nullptr) {
      break;
    }
    mOrder[mOrderCount++] = Best;
  }
  return mOrderCount;
}

// ---- flow layout --------------------------------------------------------------------

void CFlowLayout::Arrange(CElement *Element) {
  if (Element == mArranging) {
    return;
  }
  CElement *Outer = mArranging;
  mArranging = Element;
  INT32 X = leftMargin;
  INT32 Y = topMargin;
  INT32 RowHeight = 0;
  for (CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    if (!Child->GetVisible()) {
      continue;
    }
    // The gap after the child counts, so a child too wide for any row starts
    // a new one even as the first of its row.
    if (X + Child->GetWidth() + horizontalGap > Element->GetWidth()) {
      X = leftMargin;
      Y += RowHeight + verticalGap;
      RowHeight = 0;
    }
    Child->SetX(X);
    Child->SetY(Y);
    RowHeight = Child->GetHeight() > RowHeight ? Child->GetHeight() : RowHeight;
    X += Child->GetWidth() + horizontalGap;
  }
  mArranging = Outer;
}

void CFlowLayout::ChildAdded(CElement *Element, CElement *Child) {
  Child->SetId(0);
  CDragSwapLayout::ChildAdded(Element, Child);
}

void CFlowLayout::HorizontalUpdate() {
  CElement *D = draggedChild;
  CElement *C = container;
  // The right bound keeps the left margin, as the left one does.
  if (D->GetX() < C->GetX() + leftMargin) {
    D->SetX(C->GetX() + leftMargin);
  } else if (D->GetX() + D->GetWidth() > C->GetX() + C->GetWidth() - leftMargin) {
    D->SetX(C->GetX() + C->GetWidth() - leftMargin - D->GetWidth());
  } else {
    ExchangeIfPassed(0);
  }
}

void CFlowLayout::VerticalUpdate() {
  CElement *D = draggedChild;
  CElement *C = container;
  if (D->GetY() < C->GetY() + topMargin) {
    D->SetY(C->GetY() + topMargin);
  } else if (D->GetY() + D->GetHeight() > C->GetY() + C->GetHeight() - topMargin) {
    D->SetY(C->GetY() + C->GetHeight() - topMargin - D->GetHeight());
  }
}

// ---- flow container -----------------------------------------------------------------

void RouteLineEvent(CControl *Control, UINT32 Code, const UINT32 (*Keys)[2], UINT32 KeyCount,
                    BOOLEAN PassFocusLost) {
  CElement *Outer = Control->GetElement();
  if (Outer == nullptr) {
    return;
  }
  for (UINT32 Index = 0; Index < KeyCount; ++Index) {
    if (Keys[Index][0] == Code) {
      Control->OnKey(Keys[Index][1]);
      return;
    }
  }
  if (Code == CONTROL_EVENT_FOCUS_GAINED) {
    RememberFocusedDescendant(Outer, TRUE);
  } else if (Code != CONTROL_EVENT_FOCUS_LOST || PassFocusLost) {
    Outer->SendEventToAncestor(Code);
  }
}

CFlowContainer::CFlowContainer(CElement *Parent) : CControl(Parent) {
  if (mInner == nullptr) {
    return;
  }
  mContent = PoolNew<CElement>(mInner);
  mLayout = PoolNew<CFlowLayout>();
  if (mContent != nullptr && mLayout != nullptr) {
    mContent->SetLayout(mLayout);
  }
  if (mLayout != nullptr) {
    mLayout->Release();
    // Without a content element nothing holds the layout.
    mLayout = mContent != nullptr ? mLayout : nullptr;
  }
}

CFlowContainer::~CFlowContainer() = default;

void CFlowContainer::OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (mLayout == nullptr) {
    return;
  }
  mLayout->SnapDragged();
  UINT32 Count = mLayout->BuildOrder(0, TRUE);
  if (Count != 0) {
    ReorderFocus(mLayout->GetOrder(), (INT32)Count);
  }
}

BOOLEAN CFlowContainer::OnKey(UINT32 Key) {
  switch (Key) {
  case UI_KEY_LEFT:
  case UI_KEY_UP:
    return FocusThroughChains(this, FOCUS_NAV_PREVIOUS) != nullptr;
  case UI_KEY_RIGHT:
  case UI_KEY_DOWN:
    return FocusThroughChains(this, FOCUS_NAV_NEXT) != nullptr;
  case UI_KEY_HOME:
    CApplication::GetInstance()->FocusFirst();
    return TRUE;
  case UI_KEY_END:
    return FocusThroughChains(this, FOCUS_NAV_LAST_ENABLED) != nullptr;
  default:
    return FALSE;
  }
}

void CFlowContainer::OnWidthChanged() {
  if (mElement == nullptr || mInner == nullptr) {
    return;
  }
  mInner->SetWidth(mElement->GetWidth() - 2 * insetX);
  if (mContent != nullptr) {
    mContent->SetWidth(mInner->GetWidth());
  }
}

void CFlowContainer::OnHeightChanged() {
  if (mElement == nullptr || mInner == nullptr) {
    return;
  }
  mInner->SetHeight(mElement->GetHeight() - 2 * insetY);
  if (mContent != nullptr) {
    mContent->SetHeight(mInner->GetHeight());
  }
}

void CFlowContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  if (mLayout == nullptr) {
    return;
  }
  ApplyLayoutSpacing(mLayout);
  mLayout->Arrange(mContent);
}
