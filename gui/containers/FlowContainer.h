/** @file
  Rearranging children by dragging, and the wrapping flow container built on
  it. CDragSwapLayout is what the flow and free-position layouts share: every
  child becomes draggable, three deferred updates per child follow the drag
  (which child is dragged, and where it may go on each axis), a dragged
  child that passes the middle of a sibling exchanges places with it, and
  the release snaps it into its slot. CFlowLayout places children in rows
  that wrap; CFlowContainer (widget type 2006) is the control around it.
  Also what the containers share: remembering the focused descendant,
  moving the focus through the chains and scrolling a child into view.
**/
#pragma once

#include "gui/controls/Control.h"
#include "gui/core/DeferredUpdate.h"
#include "gui/core/Layout.h"

class CDragSwapLayout;

/// The deferred updates a drag layout registers on each child, by what they follow.
enum : UINT32 { DRAG_UPDATE_HORIZONTAL = 0, DRAG_UPDATE_VERTICAL = 1, DRAG_UPDATE_SELECTION = 2 };
constexpr UINT32 kDragUpdateCount = 3;

/// One child a drag layout serves, with the updates it registered on it.
struct DRAG_CHILD {
  CElement *Child;
  CDeferredUpdate *Updates[kDragUpdateCount];
};

/// Drag layout tables: their growth step.
constexpr UINT32 kDragChildStep = 16;

/// The base of the flow and free-position layouts.
class CDragSwapLayout : public CLayout {
public:
  /**
    Child becomes draggable (its panel's tracker, both axes), the children
    are arranged, and the three updates follow it; a child the table cannot
    take is arranged but not followed.
  **/
  void ChildAdded(CElement *Element, CElement *Child) override;
  /// Child stops being draggable, leaves the tables with its updates, and the rest is arranged.
  void ChildRemoved(CElement *Element, CElement *Child) override;

  /// One deferred update of Kind (DRAG_UPDATE_*) fired.
  void RunUpdate(UINT32 Kind);
  /// Follows the last visible child of the container: the child a press raised.
  void SelectionUpdate();
  /// The dragged child's x moved: keep it within its bounds or exchange it with a sibling.
  virtual void HorizontalUpdate() = 0;
  /// The dragged child's y moved: the same on the vertical axis.
  virtual void VerticalUpdate() = 0;

  /// The dragged child goes to the place it took (swap) or back to its slot (home).
  void SnapDragged();
  /**
    Builds the order of the children from the lowest coordinate on the axis
    (0 x, 1 y) up, the earlier child first on equal values; each child is
    taken once. With VisibleOnly, invisible children and those whose id is
    not 0 are left out.

    @return The number of children in the order (GetOrderEntry 0 .. n-1).
  **/
  UINT32 BuildOrder(UINT32 Axis, BOOLEAN VisibleOnly);
  /// Entry Index of the last built order; NULL past it.
  CElement *GetOrderEntry(UINT32 Index) const {
    return Index < mOrderCount ? mOrder[Index] : nullptr;
  }
  UINT32 GetOrderCount() const { return mOrderCount; }
  /// The last built order, GetOrderCount entries.
  CElement *const *GetOrder() const { return mOrder; }
  /// The children the layout serves now (removed ones leave at once).
  INT32 GetChildCount() const { return childCount; }

  CElement *draggedChild = nullptr;
  CElement *container = nullptr;
  INT32 homeX = 0;
  INT32 homeY = 0;
  INT32 swapX = 0;
  INT32 swapY = 0;
  UINT8 refreshHome = 1;
  UINT8 swapped = 0;
  INT32 childCount = 0;

protected:
  /// Takes its updates off every child it still serves.
  ~CDragSwapLayout() override;
  /**
    Looks for a sibling of the dragged child D to exchange places with, on
    Axis (0 x, 1 y): the first visible child before D with a coordinate past
    home on the Forward side whose middle Edge has reached.
  **/
  void Exchange(UINT32 Axis, BOOLEAN Forward, INT32 Edge);
  /// Exchange when D passed half its size from home on Axis, with the edge facing the move.
  void ExchangeIfPassed(UINT32 Axis);
  /// The element an arrange is running on: a relayout that arrange causes is the arrange itself.
  CElement *mArranging = nullptr;

private:
  BOOLEAN Grow();
  DRAG_CHILD *Find(const CElement *Child);
  void Detach(DRAG_CHILD *Entry);

  DRAG_CHILD *mChildren = nullptr;
  CElement **mOrder = nullptr;
  UINT32 mOrderCount = 0;
  UINT32 mCapacity = 0;
};

/// Rows from left to right that wrap when the next child does not fit.
class CFlowLayout : public CDragSwapLayout {
public:
  /// Visible children in rows from the margins; invisible ones keep their place.
  void Arrange(CElement *Element) override;
  /// Every child added gets the id 0 the release's order builder looks for.
  void ChildAdded(CElement *Element, CElement *Child) override;
  /// Within the margins; past half its width from home it exchanges with a sibling.
  void HorizontalUpdate() override;
  /// Within the top margin and the bottom bound; never an exchange.
  void VerticalUpdate() override;
  void SetMarginX(INT32 Value) override { leftMargin = Value; }
  void SetMarginY(INT32 Value) override { topMargin = Value; }
  void SetSpacingX(INT32 Value) override { horizontalGap = Value; }
  void SetSpacingY(INT32 Value) override { verticalGap = Value; }

  INT32 leftMargin = 0;
  INT32 topMargin = 0;
  INT32 horizontalGap = 0;
  INT32 verticalGap = 0;
};

/// The flow container: a content element with the flow layout inside the inner element.
class CFlowContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The control, its content element under the inner element and the flow layout on it.
  explicit CFlowContainer(CElement *Parent);
  ~CFlowContainer() override;

  /// Snaps the dragged child and gives the focus chains the children's left-to-right order.
  void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /**
    Left/Up and Right/Down move the focus through the chains, End to the
    last enabled element; Home focuses the first and is always handled.

    @return TRUE when the focus moved (or for Home); FALSE lets the key go on.
  **/
  BOOLEAN OnKey(UINT32 Key) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// The control's properties, then the margins (342, 343) and gaps (344, 345) scaled.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  CElement *GetChildHost() override { return mContent; }

  CFlowLayout *GetLayout() const { return mLayout; }

protected:
  CElement *mContent = nullptr;
  CFlowLayout *mLayout = nullptr;
};

/**
  Raises the focus through NavigateFocus of Control with Kind and focuses
  what the chains return.

  @return TRUE when an element was found and focused.
**/
BOOLEAN FocusThroughChains(CControl *Control, UINT8 Kind);

/// Element lies in the subtree below Ancestor (Ancestor itself excluded).
BOOLEAN IsInsideElement(const CElement *Element, const CElement *Ancestor);

/**
  When Reference lies beyond View's near edge (FarEdge FALSE) or far edge on
  Axis (0 vertical, 1 horizontal), Control scrolls Content, animated, so that
  Reference comes Margin pixels inside that edge.
**/
void ScrollInWhenBeyond(CControl *Control, CElement *Content, CElement *Reference, CElement *View,
                        INT32 Margin, UINT32 Axis, BOOLEAN FarEdge);

/**
  The first focusable element from the sibling after (Forward) or before the
  element Outer remembers as its focused descendant; NULL when Outer
  remembers none or nothing is found.
**/
CElement *FocusableBeside(CElement *Outer, BOOLEAN Forward);

/**
  The event routing of the line containers: a code of Keys (pairs of event
  code and key) becomes that key for Control's OnKey, a descendant's focus
  is remembered, a lost focus is passed on only with PassFocusLost, and any
  other code goes on to the ancestors.
**/
void RouteLineEvent(CControl *Control, UINT32 Code, const UINT32 (*Keys)[2], UINT32 KeyCount,
                    BOOLEAN PassFocusLost);
