// The free-position line. The layout keeps one entry per child it serves, so
// a line of any length (a board with many boot options) builds its order in
// tables of its own size, and a removed child is neither relinked nor
// reported again. The order is built by line position, each child taken
// once: ids need not differ (children without an id list all have id 0).
#include "gui/containers/FreePositionContainer.h"

#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/core/Element.h"
#include "gui/input/FocusChain.h"
#include "gui/render/FrameBuffer.h"

namespace {

// y changed, repaint requests, raised and laid out.
constexpr UINT64 kExtentMask = 18;

// The cast drops the fraction toward zero, so 15 at a scale of 1.5 gives 22, not 23.
INT32 Scaled(INT32 Value, float Scale) {
  return (INT32)((float)Value * Scale);
}

} // namespace

CLineContainer::CLineContainer(CElement *Parent) : CControl(Parent) {
  // Each step of construction returns early when its object is missing, so a non-null mContent
  // implies that the panel and the inner element exist as well. Later methods test mContent and
  // then use mScrollPanel without a test of its own.
  if (mInner == nullptr) {
    return;
  }
  CScrollPanel *Panel = PoolNew<CScrollPanel>(mInner, SCROLL_MODE_FREE);
  if (Panel == nullptr) {
    return;
  }
  // The element tree keeps the panel.
  Panel->Release();
  if (Panel->GetElement() == nullptr) {
    Panel->Release(); // no element took it
    return;
  }
  mScrollPanel = Panel;
  mContent = PoolNew<CElement>(Panel->GetElement());
  if (mContent != nullptr) {
    Panel->SetContent(mContent);
  }
}

// Relies on OnKey having checked mContent, which is used here without a test. The chain search
// comes first, so when the chains hold no enabled element the line is not scrolled either.
BOOLEAN CLineContainer::MoveToEnd(BOOLEAN Last) {
  CElement *Found =
      FocusThroughChains(this, Last ? FOCUS_NAV_LAST_ENABLED : FOCUS_NAV_FIRST_ENABLED);
  if (Found == nullptr) {
    return FALSE;
  }
  CElement *First = mContent->GetFirstChild();
  // Home scrolls to the line's first child rather than to the element found, so leading children
  // that cannot take the focus come into view too. End scrolls only for an element inside the
  // line, because the chains may lead to one elsewhere.
  if (!Last && First != nullptr) {
    ScrollInWhenBeyond(this, mContent, First, mInner, EndMargin(), LineAxis(), FALSE);
  } else if (Last && IsInSubtree(mContent, Found)) {
    ScrollInWhenBeyond(this, mContent, Found, mInner, EndMargin(), LineAxis(), TRUE);
  }
  return TRUE;
}

BOOLEAN CLineContainer::OnKey(UINT32 Key) {
  if (mElement == nullptr || mContent == nullptr) {
    return FALSE;
  }
  switch (Key) {
  case UI_KEY_LEFT:
  case UI_KEY_UP:
    return MoveBeside(FALSE);
  case UI_KEY_RIGHT:
  case UI_KEY_DOWN:
    return MoveBeside(TRUE);
  case UI_KEY_HOME:
    return MoveToEnd(FALSE);
  case UI_KEY_END:
    return MoveToEnd(TRUE);
  default:
    return FALSE;
  }
}

// ---- layout -------------------------------------------------------------------------

void CFreePositionLayout::Arrange(CElement *Element) {
  // Moving a child can lead back into Arrange for the same element, and this test ends that
  // recursion. The outer element is saved and put back at the end, so arranging a different
  // element in between does not lose the guard.
  if (Element == mArranging) {
    return;
  }
  CElement *Outer = mArranging;
  mArranging = Element;
  BOOLEAN Vertical = orientation == 1;
  INT32 Position = margin;
  for (CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    // Hidden children take neither space nor a gap, and they keep their old coordinate. Only the
    // line's axis is written here; the cross coordinate stays as it was.
    if (!Child->GetVisible()) {
      continue;
    }
    if (Vertical) {
      Child->SetY(Position);
      Position += Child->GetHeight() + gap;
    } else {
      Child->SetX(Position);
      Position += Child->GetWidth() + gap;
    }
  }
  CElement *First = Element->GetFirstChild();
  CElement *Last = Element->GetLastChild();
  INT32 Start = 0;
  INT32 End = 0;
  if (First != nullptr && First->GetVisible()) {
    Start = Vertical ? First->GetY() : First->GetX();
  }
  if (Last != nullptr && Last->GetVisible()) {
    End = Vertical ? Last->GetY() + Last->GetHeight() : Last->GetX() + Last->GetWidth();
  }
  // The extent is measured from the placed children. With margin 10, gap 5 and visible heights 40
  // and 30, the children land at y 10 and 55, the span is 85 - 10 = 75, and the result is 75 + 20
  // = 95. A span of zero gives 0 without margins, so an empty line takes no room.
  INT32 Extent = End - Start;
  Extent = Extent != 0 ? Extent + 2 * margin : 0;
  (Vertical ? contentHeight : contentWidth) = Extent;
  mArranging = Outer;
}

void CFreePositionLayout::ChildAdded(CElement *Element, CElement *Child) {
  // The base class runs first, so home is read from the position the child has after it. There is
  // one home pair for the whole layout, overwritten by each added child; the update methods use it
  // as the locked cross coordinate.
  CDragSwapLayout::ChildAdded(Element, Child);
  homeX = Child->GetX();
  homeY = Child->GetY();
}

void CFreePositionLayout::HorizontalUpdate() {
  CElement *D = draggedChild;
  CElement *C = container;
  if (orientation == 1) {
    // A vertical line: the child cannot leave it sideways.
    if (D->GetX() != homeX) {
      D->SetX(homeX);
    }
    return;
  }
  // The distance scrolled, as a positive number whatever the sign of the container's coordinate.
  INT32 Scrolled = C->GetX() < 0 ? -C->GetX() : C->GetX();
  if (D->GetX() < C->GetX() + margin) {
    D->SetX(C->GetX() + margin);
  } else if (D->GetX() - Scrolled + D->GetWidth() > C->GetX() + C->GetWidth() - margin) {
    // The limit uses the same terms as the test, so a clamped child passes the test next time.
    // With the container at x -100 and 300 wide, margin 10 and a child 50 wide, it is 100 - 100 +
    // 300 - 10 - 50 = 240. An exchange is tried only when neither bound had to correct the child.
    D->SetX(Scrolled + C->GetX() + C->GetWidth() - margin - D->GetWidth());
  } else {
    ExchangeIfPassed(0);
  }
}

// Mirrors HorizontalUpdate: whichever of the two methods belongs to the cross axis restores home,
// and the other bounds the child or exchanges it. A change to the bounds has to be made in both.
void CFreePositionLayout::VerticalUpdate() {
  CElement *D = draggedChild;
  CElement *C = container;
  if (orientation != 1) {
    if (D->GetY() != homeY) {
      D->SetY(homeY);
    }
    return;
  }
  INT32 Scrolled = C->GetY() < 0 ? -C->GetY() : C->GetY();
  if (D->GetY() < C->GetY() + margin) {
    D->SetY(C->GetY() + margin);
  } else if (D->GetY() - Scrolled + D->GetHeight() > C->GetY() + C->GetHeight() - margin) {
    D->SetY(Scrolled + C->GetY() + C->GetHeight() - margin - D->GetHeight());
  } else {
    ExchangeIfPassed(1);
  }
}

// ---- container ----------------------------------------------------------------------

CFreePositionContainer::CFreePositionContainer(CElement *Parent) : CLineContainer(Parent) {
  if (mContent == nullptr) {
    return;
  }
  CFreePositionLayout *Layout = PoolNew<CFreePositionLayout>();
  if (Layout != nullptr) {
    mContent->SetLayout(Layout);
    // mLayout is a plain pointer that stays in use after the creation reference is released below,
    // so it depends on the content keeping the layout. It is set only when mContent exists, which
    // lets other methods test mLayout alone.
    mLayout = Layout;
    Layout->Release();
  }
}

CFreePositionContainer::~CFreePositionContainer() {
  // The update holds a pointer to this container and calls FollowExtent on it, so it must be
  // dropped before the container goes away.
  CMemberUpdate<CFreePositionContainer>::Drop(&mExtentUpdate);
  FreeAndNull(&mOrderIds);
}

INT32 CFreePositionContainer::ScrollMargin(float Scale) const {
  // layoutParameters is indexed by property id minus 340, so property 347 is entry 7. The layout's
  // gap comes from the same entry.
  return Scaled(layoutParameters[347 - 340], Scale);
}

void CFreePositionContainer::ResetLayout() {
  if (mContent == nullptr) {
    return;
  }
  // Arranging alone leaves the scroll position as it is; setting the content back to 0, 0 is what
  // returns the line to its start.
  mLayout->Arrange(mContent);
  mContent->SetX(0);
  mContent->SetY(0);
}

void CFreePositionContainer::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  const CHILD_ID_LIST *List = static_cast<const CHILD_ID_LIST *>(Value);
  // Kind is checked before the buffer is used as an id list; a value of another kind is only
  // handed to the base class above.
  if (List == nullptr || mContent == nullptr || List->Kind != EDIT_KIND_OPTION_LIST ||
      List->Ids == nullptr) {
    return;
  }
  CElement *Child = mContent->GetFirstChild();
  // Stops at the shorter of the two: with three ids and five children, the last two children keep
  // the ids they had. The ids are copied into the children, in child-list order, not by position
  // on the line.
  for (UINT8 Index = 0; Index < List->Count && Child != nullptr; ++Index) {
    Child->SetId(List->Ids[Index]);
    Child = Child->GetNextSibling();
  }
}

void CFreePositionContainer::ReportOrder(UINT32 Count) {
  // The previous array is freed first, so a pointer obtained from GetReportedIds is valid only
  // until the next report. The count stays 0 until the new array is filled, so a failed allocation
  // leaves a null array with a count of 0.
  FreeAndNull(&mOrderIds);
  mOrderIdCount = 0;
  if (Count == 0) {
    return;
  }
  mOrderIds = static_cast<UINT16 *>(MemAlloc(Count * sizeof(UINT16)));
  if (mOrderIds == nullptr) {
    return;
  }
  for (UINT32 Index = 0; Index < Count; ++Index) {
    // Reads the order table that BuildOrder filled, so BuildOrder must have run with this count
    // beforehand. Ids are narrowed to 16 bits.
    mOrderIds[Index] = (UINT16)mLayout->GetOrderEntry(Index)->GetId();
  }
  mOrderIdCount = Count;
  // A context with all bits set suppresses the callback, but the ids are still stored for
  // GetReportedIds. The callback receives the container's own array and must not free it.
  if (mCallback != nullptr && mContext != (VOID *)~(UINTN)0) {
    CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_ACTIVATED};
    mCallback(mContext, &Event, mOrderIds);
  }
}

void CFreePositionContainer::OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (mLayout == nullptr || mContent->GetFirstChild() == nullptr) {
    return;
  }
  // The order of steps matters: the snap settles the dragged child's position, BuildOrder reads
  // positions into the layout's table, and the relinking, the focus order and the report all use
  // that one table. Rebuilding it in between could make them disagree.
  mLayout->SnapDragged();
  UINT32 Count = mLayout->BuildOrder(mLayout->Axis(), FALSE);
  // Only an order that names every child is applied: none drops out.
  mContent->RelinkChildren(mLayout->GetOrder(), Count);
  ReorderFocus(mLayout->GetOrder(), (INT32)Count);
  ReportOrder(Count);
}

INT32 CFreePositionContainer::EndMargin() const {
  return ScrollMargin(gScaleX);
}

BOOLEAN CFreePositionContainer::MoveBeside(BOOLEAN Forward) {
  CElement *Candidate = FocusableBeside(mElement, Forward);
  if (Candidate == nullptr) {
    // With no neighbour to focus, the key still counts as handled. The ancestors get Up or Down
    // even from a horizontal line, unless endOfLineEvent is 0.
    if (endOfLineEvent) {
      mElement->SendEventToAncestor(Forward ? CONTROL_EVENT_DOWN : CONTROL_EVENT_UP);
    }
    return TRUE;
  }
  // A candidate outside the content can still take the focus, but scrolling applies only to
  // elements of this line. The scroll is requested before the focus moves.
  if (IsInSubtree(mContent, Candidate)) {
    INT32 Margin = ScrollMargin(Vertical() ? gScaleY : gScaleX);
    ScrollInWhenBeyond(this, mContent, Candidate, mInner, Margin, LineAxis(), Forward);
  }
  CApplication::GetInstance()->FocusElement(Candidate);
  return TRUE;
}

void CFreePositionContainer::OnEvent(UINT32 Code) {
  static const UINT32 kHorizontalKeys[][2] = {
      {CONTROL_EVENT_LEFT, UI_KEY_LEFT},
      {CONTROL_EVENT_RIGHT, UI_KEY_RIGHT},
  };
  static const UINT32 kVerticalKeys[][2] = {
      {CONTROL_EVENT_UP, UI_KEY_UP},           {CONTROL_EVENT_DOWN, UI_KEY_DOWN},
      {CONTROL_EVENT_PAGE_UP, UI_KEY_PAGE_UP}, {CONTROL_EVENT_PAGE_DOWN, UI_KEY_PAGE_DOWN},
      {CONTROL_EVENT_HOME, UI_KEY_HOME},       {CONTROL_EVENT_END, UI_KEY_END},
  };
  // The codes of the other axis go on to the ancestors.
  if (Vertical()) {
    // The count passed must match the rows of the table. OnKey has no case for the page keys and
    // returns FALSE for them.
    RouteLineEvent(this, Code, kVerticalKeys, 6, FALSE);
  } else {
    RouteLineEvent(this, Code, kHorizontalKeys, 2, FALSE);
  }
}

void CFreePositionContainer::OnWidthChanged() {
  if (mElement == nullptr || mInner == nullptr || mContent == nullptr) {
    return;
  }
  INT32 Inner = mElement->GetWidth() - 2 * insetX;
  // On a horizontal line the content is as wide as the layout measured, while the inner element
  // and the panel form the viewport: an element 400 wide with insetX 10 gives 380. Both remembered
  // and measured widths start at -1, so the content is left alone until a first arrangement, and
  // later only a changed extent resizes it.
  if (!Vertical() && mLayout->contentWidth != lastContentWidth) {
    lastContentWidth = mLayout->contentWidth;
    INT32 Width = lastContentWidth;
    if (Width == -1) {
      Inner = 0;
      Width = 0;
    }
    mContent->SetWidth(Width);
  }
  mInner->SetWidth(Inner);
  mScrollPanel->GetElement()->SetWidth(Inner);
}

void CFreePositionContainer::OnHeightChanged() {
  if (mElement == nullptr || mInner == nullptr || mContent == nullptr) {
    return;
  }
  INT32 Inner = mElement->GetHeight() - 2 * insetY;
  // The vertical counterpart of the width handler. Since FollowExtent also calls it when the
  // content changes, comparing with the last extent keeps it from setting the same height again.
  if (Vertical() && mLayout->contentHeight != lastContentHeight) {
    lastContentHeight = mLayout->contentHeight;
    INT32 Height = lastContentHeight;
    if (Height == -1) {
      Inner = 0;
      Height = 0;
    }
    mContent->SetHeight(Height);
  }
  mInner->SetHeight(Inner);
  mScrollPanel->GetElement()->SetHeight(Inner);
}

void CFreePositionContainer::FollowExtent() {
  Vertical() ? OnHeightChanged() : OnWidthChanged();
}

void CFreePositionContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  if (mLayout == nullptr) {
    return;
  }
  INT32 Direction = layoutParameters[340 - 340];
  INT32 Extra = layoutParameters[341 - 340];
  // The property and the layout number the directions the opposite way: property 0 is vertical and
  // becomes orientation 1, property 1 is horizontal and becomes orientation 0. For another value,
  // orientation, spacing, sizes and the listener stay as they were and the line is only arranged
  // again.
  if (Direction == 0 || Direction == 1) {
    BOOLEAN Vertical = Direction == 0;
    float Scale = Vertical ? gScaleY : gScaleX;
    mLayout->SetOrientation(Vertical ? 1 : 0);
    mLayout->SetStartOffset(Scaled(layoutParameters[346 - 340], Scale));
    mLayout->SetSpacing(Scaled(layoutParameters[347 - 340], Scale));
    // The extra size widens a vertical line or heightens a horizontal one, never the direction in
    // which it scrolls.
    INT32 Height = mElement->GetHeight() + (Vertical ? 0 : Extra);
    INT32 Width = mElement->GetWidth() + (Vertical ? Extra : 0);
    CElement *const Sized[] = {mInner, mScrollPanel->GetElement(), mContent};
    for (CElement *Element : Sized) {
      Element->SetHeight(Height);
      Element->SetWidth(Width);
    }
    // The content's extent is followed on the line's axis.
    if (mExtentUpdate == nullptr) {
      mExtentUpdate = CMemberUpdate<CFreePositionContainer>::Listen(
          mContent, kExtentMask, this, &CFreePositionContainer::FollowExtent);
    }
    Vertical ? OnHeightChanged() : OnWidthChanged();
  }
  // Comes last so that the children are placed with the orientation, margin and gap set above.
  mLayout->Arrange(mContent);
}
