// The packing layout and its container. The obstacle list of a pass is
// sized to the children of the element, and each placement search has a
// bound on its steps, so that negative gaps from a style table cannot spin
// it for ever: a child still blocked then stays where the search stopped.
#include "gui/containers/PackingContainer.h"

#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"

namespace {

// Mode 3's own right margin and gap between neighbours.
constexpr INT32 kBottomRightMargin = 10;
constexpr double kBottomRightGap = 15.0;

// y changed, repaint requests, raised and laid out.
constexpr UINT64 kContentHeightMask = 18;

// A child with this flag keeps its own position: Pack never moves it and treats it as an obstacle
// from the start.
BOOLEAN IsFixed(const CElement *Child) {
  return Child->GetSuppressParentRelayout();
}

SkRect BoundsOf(const CElement *Element) {
  return SkRect::MakeXYWH((SkScalar)Element->GetX(), (SkScalar)Element->GetY(),
                          (SkScalar)Element->GetWidth(), (SkScalar)Element->GetHeight());
}

// The first obstacle in list order that the rectangle overlaps; NULL when none.
const CElement *FirstOverlap(CElement **Obstacles, UINT32 Count, const SkRect &Spot) {
  for (UINT32 Index = 0; Index < Count; ++Index) {
    // Rectangles that merely touch do not intersect, so with a gap of 0 a child can sit directly
    // against its neighbour. A child of zero width or height never blocks another.
    if (Spot.intersects(BoundsOf(Obstacles[Index]))) {
      return Obstacles[Index];
    }
  }
  return nullptr;
}

// Counts hidden and fixed children too, because Pack enters every child in the obstacle list
// exactly once. The array in Arrange is sized by this number and Pack does not check its bounds.
UINT32 CountChildren(const CElement *Element) {
  UINT32 Count = 0;
  for (CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    ++Count;
  }
  return Count;
}

// Each obstacle can push a search on at most a few times before the spot
// lies past it; more steps than that only come from negative gaps.
UINT32 StepLimit(UINT32 Count) {
  // Grows with the square of the child count: three children allow 4 * 4 * 4 = 64 steps for each
  // placement.
  return 4 * (Count + 1) * (Count + 1);
}

} // namespace

// ---- layout -------------------------------------------------------------------------

// Modes 0 to 2 scan from the top-left corner row by row; mode 3 walks the
// children from the last, from the bottom-right corner leftwards, and a
// full row continues above the blocking child, from the right again.
void CPackingLayout::Pack(CElement *Element, CElement **Obstacles) {
  BOOLEAN FromEnd = mode == PACKING_MODE_BOTTOM_RIGHT;
  auto Step = [&](CElement *Child) {
    return FromEnd ? Child->GetPrevSibling() : Child->GetNextSibling();
  };
  CElement *Start = FromEnd ? Element->GetLastChild() : Element->GetFirstChild();
  UINT32 Count = 0;
  // Fixed children are collected before anything is placed, so a movable child also avoids a fixed
  // one that comes later in the list.
  for (CElement *Child = Start; Child != nullptr; Child = Step(Child)) {
    if (IsFixed(Child)) {
      Obstacles[Count++] = Child;
    }
  }
  UINT32 Limit = StepLimit(CountChildren(Element));
  for (CElement *Child = Start; Child != nullptr; Child = Step(Child)) {
    if (IsFixed(Child)) {
      continue;
    }
    INT32 W = Child->GetWidth();
    INT32 H = Child->GetHeight();
    INT32 X = FromEnd ? Element->GetWidth() - W - kBottomRightMargin : leftMargin;
    INT32 Y = FromEnd ? Element->GetHeight() - H : topMargin;
    // Every move is tested against the whole list again, since stepping past one obstacle may land
    // on another. In an element 300 wide with margins 10 and gaps 5, three children of 100 by 40
    // go to x 10, then 115; the third reaches 220, would end at 320, and so wraps to x 10, y 50 +
    // 5 = 55.
    for (UINT32 Steps = 0; Steps < Limit; ++Steps) {
      const CElement *Blocking = FirstOverlap(
          Obstacles, Count,
          SkRect::MakeLTRB((SkScalar)X, (SkScalar)Y, (SkScalar)(X + W), (SkScalar)(Y + H)));
      if (Blocking == nullptr) {
        break;
      }
      SkRect R = BoundsOf(Blocking);
      if (FromEnd) {
        // In an element 400 wide, children 100 wide start at x 290, then take 175 and 60; the next
        // would be at -55, so it returns to 290 and moves above the blocking child. An x of
        // exactly 0 still fits.
        X = (INT32)((double)R.fLeft - W - kBottomRightGap);
        if (X < 0) {
          X = Element->GetWidth() - W - kBottomRightMargin;
          Y = (INT32)(R.fTop - (SkScalar)H - (SkScalar)verticalGap);
        }
      } else {
        X = (INT32)(R.fRight + (SkScalar)horizontalGap);
        // Only the element's full width limits a row here, with no right margin, so a child ending
        // exactly at the edge stays. The new row starts below the blocking child, not below the
        // tallest of the row; a taller one is met by the next test.
        if (X + W > Element->GetWidth()) {
          X = leftMargin;
          Y = (INT32)(R.fBottom + (SkScalar)verticalGap);
        }
      }
    }
    Child->SetX(X);
    Child->SetY(Y);
    // From here on the placed child blocks those that follow, which is what makes the row build
    // up.
    Obstacles[Count++] = Child;
  }
}

void CPackingLayout::MeasureHeight(CElement *Element) {
  INT32 Top = 0;
  INT32 Bottom = 0;
  BOOLEAN Any = FALSE;
  for (CElement *Child = Element->GetFirstChild(); Child != nullptr && Child->GetVisible();
       Child = Child->GetNextSibling()) {
    INT32 ChildBottom = Child->GetY() + Child->GetHeight();
    // The first child seeds both bounds. Starting from 0 instead would count the space above the
    // topmost child as content. Minimum and maximum are needed because list order says nothing
    // about height, as in mode 3 or with fixed children.
    Top = !Any || Child->GetY() < Top ? Child->GetY() : Top;
    Bottom = !Any || ChildBottom > Bottom ? ChildBottom : Bottom;
    Any = TRUE;
  }
  INT32 Height = Bottom - Top;
  // Children spanning y 10 to 95 with a top margin of 10 give 85 + 20 = 105. A span of zero stays
  // 0, without margins.
  contentHeight = Height != 0 ? Height + 2 * topMargin : 0;
}

void CPackingLayout::Arrange(CElement *Element) {
  // Placing children can call back into Arrange for the same element; such a nested call returns
  // at once.
  if (Element == mArranging) {
    return;
  }
  UINT32 Children = CountChildren(Element);
  CElement **Obstacles = nullptr;
  if (Children != 0) {
    Obstacles = static_cast<CElement **>(MemAlloc(Children * sizeof(CElement *)));
    if (Obstacles == nullptr) {
      // Without memory for the list, the children and contentHeight stay as they were. The guard
      // is not yet set at this point, so this return cannot leave it behind and block later
      // passes.
      return;
    }
  }
  CElement *Outer = mArranging;
  mArranging = Element;
  // An element without children skips the packing but is still measured, which resets
  // contentHeight to 0.
  if (Children != 0) {
    Pack(Element, Obstacles);
  }
  MeasureHeight(Element);
  FreeAndNull(&Obstacles);
  mArranging = Outer;
}

void CPackingLayout::ChildAdded(CElement *Element, CElement *Child) {
  // The layout's record is updated before the pass. The whole element is packed again, because one
  // more child can shift those placed after it.
  RecordChild(Child);
  Arrange(Element);
}

void CPackingLayout::ChildRemoved(CElement *Element, CElement *Child) {
  ForgetChild(Child);
  Arrange(Element);
}

// ---- container ----------------------------------------------------------------------

CPackingContainer::CPackingContainer(CElement *Parent) : CControl(Parent) {
  if (mInner == nullptr) {
    return;
  }
  mInner->SetClipChildren(FALSE);
  mHighlight = PoolNew<CElement>(mInner);
  mContent = PoolNew<CElement>(mInner);
  CPackingLayout *Layout = PoolNew<CPackingLayout>();
  // Both must exist before mLayout is set, so a non-null mLayout implies a non-null mContent.
  if (mContent != nullptr && Layout != nullptr) {
    mContent->SetLayout(Layout);
    mLayout = Layout;
  }
  if (Layout != nullptr) {
    // Gives up the creation reference even when there was no content to take the layout, so it
    // does not leak in that case.
    Layout->Release();
  }
}

CPackingContainer::~CPackingContainer() {
  // The update calls back into this container, so it must not outlive it.
  CMemberUpdate<CPackingContainer>::Drop(&mHeightUpdate);
}

void CPackingContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  // Without a record 407 the mode keeps its previous value, so a partial property list does not
  // reset it.
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    if (Record->Id == 407) {
      mode = (INT32)PropertyU32(Record);
    }
  }
  if (mLayout == nullptr || mElement == nullptr) {
    return;
  }
  // Spacing and mode have to reach the layout before Arrange, which reads both.
  ApplyLayoutSpacing(mLayout);
  mLayout->mode = mode;
  mLayout->Arrange(mContent);
  if (mElement->GetSizeHeightToContent()) {
    // This flag is what OnHeightChanged tests to take the height from the layout instead of from
    // the element.
    mContent->SetSizeHeightToContent(TRUE);
    if (mHeightUpdate == nullptr) {
      mHeightUpdate = CMemberUpdate<CPackingContainer>::Listen(mContent, kContentHeightMask, this,
                                                               &CPackingContainer::OnHeightChanged);
    }
    // Called directly because the pass above may have run before the listener existed; later
    // changes arrive through the listener.
    OnHeightChanged();
  } else {
    mInner->SetHeight(mElement->GetHeight());
    mContent->SetHeight(mElement->GetHeight());
  }
}

void CPackingContainer::OnYChanged() {
  if (mHighlight != nullptr) {
    // Belongs with the height of 6 less set in OnHeightChanged: an inner element at y 10 and 40
    // high gets a highlight from 13 to 47, 3 in from both edges.
    mHighlight->SetY(mInner->GetY() + 3);
  }
}

void CPackingContainer::OnWidthChanged() {
  if (mElement == nullptr || mContent == nullptr) {
    return;
  }
  mInner->SetWidth(mElement->GetWidth() - 2 * insetX);
  // Pack wraps rows at the content's width, so this value decides the rows of the next pass. This
  // handler does not start one itself.
  mContent->SetWidth(mInner->GetWidth());
  mHighlight->SetWidth(mInner->GetWidth());
}

void CPackingContainer::OnHeightChanged() {
  if (mElement == nullptr || mContent == nullptr) {
    return;
  }
  if (mContent->GetSizeHeightToContent()) {
    // Only a changed measurement resizes the elements, so being called again from the content's
    // own listener with the same height sets nothing. A measurement of -1 counts as height 0.
    if (mLayout->contentHeight != lastContentHeight) {
      lastContentHeight = mLayout->contentHeight;
      INT32 Height = lastContentHeight == -1 ? 0 : lastContentHeight;
      mInner->SetHeight(Height);
      mContent->SetHeight(Height);
    }
  } else {
    mInner->SetHeight(mElement->GetHeight() - 2 * insetY);
    mContent->SetHeight(mInner->GetHeight());
  }
  // The limit keeps the highlight's height from going negative: 6 gives 0, and anything smaller is
  // set to 0 unless it already is.
  if (mInner->GetHeight() > 5) {
    mHighlight->SetHeight(mInner->GetHeight() - 6);
  } else if (mHighlight->GetHeight() != 0) {
    mHighlight->SetHeight(0);
  }
}

void CPackingContainer::ReportFocus(VOID *Data) {
  if (mCallback != nullptr) {
    // Gaining and losing the focus both report event 3; the callback tells them apart by Data,
    // which is null for a gain and points to a code for a loss.
    CONTROL_EVENT_RECORD Event = {3};
    mCallback(mContext, &Event, Data);
  }
}

void CPackingContainer::ShowFocusLook() {
  // An image takes precedence over the colour, and a colour of 0 means none is set, leaving the
  // highlight as it is.
  if (HasImage(IMAGE_FOCUSED)) {
    ShowSlotImage(mElement, IMAGE_FOCUSED);
  } else if (backgroundColours[LOOK_FOCUSED] != 0) {
    mHighlight->SetBackgroundColour(backgroundColours[LOOK_FOCUSED]);
  }
}

void CPackingContainer::OnEvent(UINT32 Code) {
  if (mElement == nullptr || mHighlight == nullptr) {
    return;
  }
  // Static, so the pointer handed to the callback stays valid after this call. The cast removes
  // const only to fit the parameter; the callback must not write through it.
  static const UINT32 kFocusLostCode = 3;
  switch (Code) {
  case 3:
    ApplyParentChildOrder(mElement, TRUE);
    break;
  // Ends here on purpose: without this case the code would fall to the default and reach the
  // ancestors.
  case 0x9001:
    break;
  case CONTROL_EVENT_LEFT:
  case CONTROL_EVENT_RIGHT:
    // Mode 0 leaves sideways movement to the ancestors; the other modes search for the next focus
    // from this element.
    if (mode == 0) {
      mElement->SendEventToAncestor(Code);
    } else {
      SearchFocusFrom(mElement, Code == CONTROL_EVENT_RIGHT, TRUE);
    }
    break;
  case CONTROL_EVENT_NEXT:
    // Only mode 1 handles this code itself.
    if (mode == 1) {
      SearchFocusFrom(mElement, TRUE, TRUE);
    } else {
      mElement->SendEventToAncestor(Code);
    }
    break;
  case CONTROL_EVENT_FOCUS_GAINED:
    RememberFocusedDescendant(mElement, TRUE);
    // The callback runs before focusFlag changes, here and on a loss, so code it calls still sees
    // the previous state.
    ReportFocus(nullptr);
    focusFlag = 1;
    ShowFocusLook();
    break;
  case CONTROL_EVENT_FOCUS_LOST:
    mElement->SendEventToAncestor(Code);
    ReportFocus(const_cast<UINT32 *>(&kFocusLostCode));
    focusFlag = 0;
    if (HasImage(IMAGE_FOCUSED)) {
      mElement->SetShowImage(FALSE);
    }
    mHighlight->SetBackgroundColour(0);
    break;
  case CONTROL_EVENT_POINTER_ENTERED:
    hoverFlag = 1;
    if (HasImage(IMAGE_FOCUSED)) {
      ShowSlotImage(mElement, IMAGE_FOCUSED);
    } else if (!focusFlag && backgroundColours[LOOK_HOVERED] != 0) {
      mHighlight->SetBackgroundColour(backgroundColours[LOOK_HOVERED]);
    } else if (backgroundColours[LOOK_FOCUSED] != 0) {
      mHighlight->SetBackgroundColour(backgroundColours[LOOK_FOCUSED]);
    }
    break;
  case CONTROL_EVENT_POINTER_LEFT:
    hoverFlag = 0;
    // The focus look outlasts the pointer; it is removed only when the focus is lost.
    if (focusFlag) {
      break;
    }
    if (HasImage(IMAGE_FOCUSED)) {
      mElement->SetShowImage(FALSE);
    } else {
      mHighlight->SetBackgroundColour(0);
    }
    break;
  default:
    mElement->SendEventToAncestor(Code);
    break;
  }
}
