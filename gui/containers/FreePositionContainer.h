/** @file
  The free-position container (widget type 2007): one scrollable line of
  children, vertical or horizontal, that the user rearranges by dragging. A
  dragged child moves only along the line and exchanges places with the
  sibling whose middle it passes; on release it snaps into its slot, the
  child list and the focus order follow the new order, and the callback
  gets the children's ids in that order (the boot-priority lists).
**/
#pragma once

#include "gui/containers/ContainerUpdate.h"
#include "gui/containers/FlowContainer.h"
#include "gui/containers/ScrollPanel.h"

/// The value buffer of edit kind 202: the ids the children take, in list order.
struct CHILD_ID_LIST {
  UINT32 Kind;
  UINT8 Count;
  UINT16 *Ids;
};

/// The line layout: children one after another along one axis, draggable.
class CFreePositionLayout : public CDragSwapLayout {
public:
  /// Places the visible children along the line and measures its extent.
  void Arrange(CElement *Element) override;
  /// As every drag layout; the child's id stays, and home is where it was placed.
  void ChildAdded(CElement *Element, CElement *Child) override;
  void SetOrientation(INT32 Value) override { orientation = Value; }
  void SetStartOffset(INT32 Value) override { margin = Value; }
  void SetSpacing(INT32 Value) override { gap = Value; }
  void HorizontalUpdate() override;
  void VerticalUpdate() override;

  /// The axis of the line for coordinates: 0 x (horizontal line), 1 y (vertical).
  UINT32 Axis() const { return orientation == 1 ? 1u : 0u; }

  INT32 orientation = 0;
  INT32 margin = 0;
  INT32 gap = 0;
  INT32 contentHeight = -1;
  INT32 contentWidth = -1;
};

class CFreePositionContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CFreePositionContainer(CElement *Parent);
  ~CFreePositionContainer() override;

  /// Arranges the line again and scrolls it back to its start.
  void ResetLayout();
  /**
    Snaps the dragged child, relinks the children in line order, reorders the
    focus chains and reports event 9 with the children's ids in that order.
    An empty line does nothing.
  **/
  void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /**
    Arrows move the focus along the line (scrolling the new one into view),
    Home and End to the first and last enabled element.

    @return TRUE when handled: an arrow always is, Home and End when an
            element was found.
  **/
  BOOLEAN OnKey(UINT32 Key) override;
  void OnEvent(UINT32 Code) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// Direction (340), extra cross size (341), margin (346) and gap (347), then arranges.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Keeps the value; an id list (kind 202) gives its ids to the first children in list order.
  void SetValue(VOID *Value, UINT32 Argument) override;
  CElement *GetChildHost() override { return mContent; }

  CFreePositionLayout *GetLayout() const { return mLayout; }
  /// The ids of the last reported order (GetReportedCount of them).
  const UINT16 *GetReportedIds() const { return mOrderIds; }
  UINT32 GetReportedCount() const { return mOrderIdCount; }

  INT32 lastContentHeight = -1;
  INT32 lastContentWidth = -1;
  INT32 endOfLineEvent = 1;

protected:
  /// The line's axis for the focus moves: TRUE for a vertical line.
  BOOLEAN Vertical() const { return mLayout != nullptr && mLayout->orientation == 1; }
  /// The scroll margin of the keys: property 347 scaled by Scale.
  INT32 ScrollMargin(float Scale) const;
  BOOLEAN MoveAlong(BOOLEAN Forward);
  BOOLEAN MoveToEnd(BOOLEAN Last);
  void RelinkInOrder(UINT32 Count);
  void ReportOrder(UINT32 Count);
  /// The size handler of the line's axis: the content's extent moved.
  void FollowExtent();

  CScrollPanel *mScrollPanel = nullptr;
  CElement *mViewport = nullptr;
  CElement *mContent = nullptr;
  CFreePositionLayout *mLayout = nullptr;
  CMemberUpdate<CFreePositionContainer> *mExtentUpdate = nullptr;
  UINT16 *mOrderIds = nullptr;
  UINT32 mOrderIdCount = 0;
};

/**
  The viewport a line scrolls in: a free-position scroll panel under Inner,
  held by the element tree (the creation reference is dropped).

  @return The panel's element, with the panel in *Panel; NULL when it could
          not be made.
**/
CElement *MakeScrollViewport(CElement *Inner, CScrollPanel **Panel);
