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
  /// A vertical line locks x at home; a horizontal one keeps the child in the margins or exchanges.
  void HorizontalUpdate() override;
  /// The same with y: a horizontal line locks it, a vertical one bounds it or exchanges.
  void VerticalUpdate() override;

  /// The axis of the line for coordinates: 0 x (horizontal line), 1 y (vertical).
  UINT32 Axis() const { return orientation == 1 ? 1u : 0u; }

  INT32 orientation = 0;
  INT32 margin = 0;
  INT32 gap = 0;
  INT32 contentHeight = -1;
  INT32 contentWidth = -1;
};

/**
  What the free-position line and the horizontal list share: a content
  element in a free-position scroll panel under the inner element, and the
  focus keys along the line, which scroll the newly focused child into view.
**/
class CLineContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The control, a free-position scroll panel under the inner element and its content.
  explicit CLineContainer(CElement *Parent);
  ~CLineContainer() override = default;

  /**
    Left/Up and Right/Down move the focus beside the remembered descendant,
    Home and End to the first and last enabled element of the chains.

    @return What the move returns; FALSE for another key.
  **/
  BOOLEAN OnKey(UINT32 Key) override;
  CElement *GetChildHost() override { return mContent; }

protected:
  /// The arrow keys' move; TRUE when the key counts as handled.
  virtual BOOLEAN MoveBeside(BOOLEAN Forward) = 0;
  /// The scroll axis of the line (0 vertical, 1 horizontal).
  virtual UINT32 LineAxis() const = 0;
  /// The scroll margin of Home and End.
  virtual INT32 EndMargin() const = 0;
  /**
    Home (First) or End: the first or last enabled element gets the focus;
    Home scrolls the line's first child in when it lies before the viewport,
    End the found element when it lies in the line beyond the viewport.

    @return FALSE when the chains have no such element.
  **/
  BOOLEAN MoveToEnd(BOOLEAN Last);

  CScrollPanel *mScrollPanel = nullptr;
  CElement *mContent = nullptr;
};

class CFreePositionContainer : public CLineContainer {
public:
  ORN_GUI_POOL_DELETE
  /// The line container with the free-position layout on its content.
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
  void OnEvent(UINT32 Code) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// Direction (340), extra cross size (341), margin (346) and gap (347), then arranges.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Keeps the value; an id list (kind 202) gives its ids to the first children in list order.
  void SetValue(VOID *Value, UINT32 Argument) override;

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
  /// An arrow key is always handled; at the end of the line it raises the end-of-line event.
  BOOLEAN MoveBeside(BOOLEAN Forward) override;
  UINT32 LineAxis() const override { return Vertical() ? 0 : 1; }
  /// Home and End take the horizontal scale in both directions.
  INT32 EndMargin() const override;
  void ReportOrder(UINT32 Count);
  /// The size handler of the line's axis: the content's extent moved.
  void FollowExtent();

  CFreePositionLayout *mLayout = nullptr;
  CMemberUpdate<CFreePositionContainer> *mExtentUpdate = nullptr;
  UINT16 *mOrderIds = nullptr;
  UINT32 mOrderIdCount = 0;
};
